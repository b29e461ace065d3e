// Integrity of the screen catalogue: what a slip in a table would break.
#include "screen/kv_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "screen/kv_disp.h"

namespace {

// Walks all three tables to their end markers and checks each text against a screen of 80 columns
// and 25 rows. Fields in the edit table are checked as well, since one could be missing from the
// varying table.
TEST(Catalogue, TextsStayOnTheirRow) {
  const field_tables_type t = field_tables();
  for (const scr_static_type* s = t.statics; s->text; ++s) {
    const size_t len = std::strlen(s->text);
    // Such a text would give 79 + 2 = 81 and fail the width check, although the wrap is intended.
    if (s->col == 79 && len == 2)
      continue;  // a frame side: column 79, then column 0 of the next row
    // Column plus length is the column after the last character, so 80 is still allowed: ten
    // characters fit at column 70 but not at 71. The int casts print the bytes as numbers, not as
    // characters.
    EXPECT_LE(s->col + len, 80u) << "screen " << int{s->scrn} << " (" << int{s->col} << ","
                                 << int{s->row} << ") " << s->text;
    EXPECT_LT(s->row, 25) << s->text;
  }
  auto check_field = [](const scr_field_type* f) {
    if (f->label) {
      EXPECT_LE(f->lcol + std::strlen(f->label), 80u) << f->label;
      EXPECT_LT(f->lrow, 25) << f->label;
    }
    EXPECT_LT(f->vcol, 80) << (f->label ? f->label : "(no label)");
    EXPECT_LT(f->vrow, 25) << (f->label ? f->label : "(no label)");
    if (f->type == kFtStr || f->type == kFtText) {
      // For these two types data is the address of a text, so it must be nonzero before strlen
      // reads it. The assertion leaves only the lambda, and the remaining fields are still
      // checked.
      ASSERT_NE(f->data, 0u) << (f->label ? f->label : "(no label)");
      EXPECT_LE(f->vcol + std::strlen(reinterpret_cast<const char*>(f->data)), 80u)
          << (f->label ? f->label : "(no label)");
    }
  };
  for (scr_field_type* const* v = t.varys; *v; ++v) check_field(*v);
  for (const scr_edit_type* e = t.edits; e->field; ++e) check_field(e->field);
}

// Needs two passes: a neighbour may stand later in the table than the entry that names it, so all
// fields are collected before any link is checked.
TEST(Catalogue, EveryNeighbourIsAnEditField) {
  const field_tables_type t = field_tables();
  std::set<const scr_field_type*> fields;
  for (const scr_edit_type* e = t.edits; e->field; ++e) {
    // The second member of the result is false when the field was already in the set, which
    // exposes a duplicate entry.
    EXPECT_TRUE(fields.insert(e->field).second)
        << "twice in the edit table: " << (e->field->label ? e->field->label : "");
    EXPECT_NE(e->field->scrn, 0);
  }
  for (const scr_edit_type* e = t.edits; e->field; ++e) {
    for (const scr_field_type* n : {e->up, e->down, e->left, e->right}) {
      if (n) {
        EXPECT_TRUE(fields.count(n))
            << "a neighbour of " << (e->field->label ? e->field->label : "");
      }
    }
  }
}

// Reads the cells after activating each screen in turn, so a text of one screen that overwrites
// the shared frame fails here with that screen's number.
TEST(Catalogue, TheCommonFrameOnEveryScreen) {
  const field_tables_type t = field_tables();
  scr_init(kScrHelp, t.statics, t.varys, t.edits);
  for (uint8_t scrn :
       {kScrMain, kScrHelp, kScrMsgs, kScrLog, kScrVideo, kScrStatus, kScrMarkov, kScrTaHelp,
        kScrStatusCam, kScrScript, kScrDipsw, kScrParmTraffic, kScrLogName}) {
    scr_activate(scrn);
    EXPECT_EQ(scr_at(0, 0).ch, 0xC9) << int{scrn};
    EXPECT_EQ(scr_at(79, 0).ch, 0xBB) << int{scrn};
    EXPECT_EQ(scr_at(0, 1).ch, 0xBA) << int{scrn};
    EXPECT_EQ(scr_at(79, 22).ch, 0xBA) << int{scrn};
    EXPECT_EQ(scr_at(1, 24).ch, 0xB5) << int{scrn};
    EXPECT_EQ(scr_at(78, 24).ch, 0xC6) << int{scrn};
    EXPECT_EQ(scr_at(2, 24).attr, 0x30) << int{scrn};
    EXPECT_EQ(scr_at(28, 0).ch, 0xB5) << int{scrn};
    EXPECT_EQ(scr_at(53, 0).ch, 0xC6) << int{scrn};
    EXPECT_EQ(scr_at(6, 1).ch, '%') << int{scrn};
  }
}

// Calls the build directly, so the result does not depend on whether an earlier test has assembled
// the tables or changed the lines.
TEST(Catalogue, TextLinesAreBuiltBlank) {
  field_build_text_lines();
  for (int i = 0; i < kTextLines; ++i) {
    EXPECT_EQ(msg_line_fields[i].scrn, kScrMsgs);
    EXPECT_EQ(msg_line_fields[i].vrow, 4 + i);
    EXPECT_EQ(msg_line_fields[i].vcol, 3);
    EXPECT_EQ(script_line_fields[i].scrn, kScrScript);
    EXPECT_EQ(script_line_fields[i].vcol, 4);
    EXPECT_EQ(std::string(msg_line_buf[i]), std::string(kTextLineChars, ' '));
  }
}

// The new text has 12 characters plus the terminator, which fills the 13 bytes saved above. The
// handler changes a global buffer, so the old content is put back for other tests.
TEST(Catalogue, TextHandlerStoresAnEditKeepingTheLength) {
  char before[13];
  std::memcpy(before, log_name_txt, sizeof before);
  char edited[] = "A.LOG       ";
  fld_log_name.action(kScrOpChanged, &fld_log_name, reinterpret_cast<uintptr_t>(edited));
  EXPECT_STREQ(log_name_txt, "A.LOG       ");
  std::memcpy(log_name_txt, before, sizeof before);
}

}  // namespace

namespace {

// clang-format off
scr_field_type added_field{kScrMarkov, 8, 22, 0x0F, "Added field: ", 21, 22, 0x0F, kFtStr,
                           reinterpret_cast<uintptr_t>("x"), nullptr, 0, 0, 0, 0, 0};
// clang-format on
scr_field_type* const added_varys[] = {&added_field, nullptr};
const scr_static_type added_statics[] = {{kScrMarkov, 40, 22, 0x07, "Added text"},
                                         {0, 0, 0, 0, nullptr}};

// The engine is initialised before the field is added and not again afterwards, so the test passes
// only if the addition reaches the arrays the engine already holds. The registration cannot be
// undone, which is why the lists have static storage.
TEST(Catalogue, FieldsAddedLaterReachTheEngine) {
  const field_tables_type t = field_tables();
  scr_init(kScrMarkov, t.statics, t.varys, t.edits);
  field_tables_add(added_varys, nullptr, added_statics);
  scr_activate(kScrMarkov);
  std::string label, banner;
  // The label has 13 characters and starts at column 8, so it fills columns 8 to 20, right up to
  // the value at 21.
  for (int c = 8; c < 21; ++c) label += static_cast<char>(scr_at(c, 22).ch);
  for (int c = 40; c < 50; ++c) banner += static_cast<char>(scr_at(c, 22).ch);
  EXPECT_EQ(label, "Added field: ");
  EXPECT_EQ(banner, "Added text");
  bool found = false;
  for (scr_field_type* const* v = scr_varys(); *v; ++v) found = found || *v == &added_field;
  EXPECT_TRUE(found);
}

}  // namespace
