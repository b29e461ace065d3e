// The saved setup: its layout, the round trip, the files it refuses, the
// analyzer option word.
#include "core/kv_setup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/kv.h"
#include "core/le_bytes.h"
#include "core/settings.h"
#include "log/log_test_util.h"
#include "log/xms_log.h"
#include "nv/kv_main.h"
#include "platform/file_size_limit_test_util.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// Member by member: a copied record's padding bytes are not copied at every
// optimization level, so a byte compare of two equal records can differ.
bool same(const scr_field_type& a, const scr_field_type& b) {
  return a.scrn == b.scrn && a.lcol == b.lcol && a.lrow == b.lrow && a.lattr == b.lattr &&
         a.label == b.label && a.vcol == b.vcol && a.vrow == b.vrow && a.vattr == b.vattr &&
         a.type == b.type && a.data == b.data && a.action == b.action && a.owner == b.owner &&
         a.refreshed == b.refreshed && a.flags == b.flags && a.owner_b == b.owner_b &&
         a.owner_w == b.owner_w;
}
bool same(const scr_window_type& a, const scr_window_type& b) {
  return a.addr == b.addr && a.dtype == b.dtype && a.col == b.col && a.row == b.row &&
         a.attr == b.attr && a.count == b.count && a.buf == b.buf && a.cursor == b.cursor;
}

// Every editable field with its window, as it was: put back after each test.
struct edit_snapshot {
  // Entry i of both vectors belongs to entry i of the edits table, so take and put_back must walk
  // that table in the same order.
  std::vector<scr_field_type> fields;
  std::vector<scr_window_type> windows;
  uint32_t mask = 0;
  void take() {
    fields.clear();
    windows.clear();
    for (const scr_edit_type* e = field_tables().edits; e->field; ++e) {
      fields.push_back(*e->field);
      const auto* w = e->field->type == kFtWindow
                          ? reinterpret_cast<scr_window_type*>(e->field->data)
                          : nullptr;
      // A field that is no window gets an empty record, which keeps the two vectors in step and
      // compares equal to the empty record of a later snapshot.
      windows.push_back(w ? *w : scr_window_type{});
    }
    mask = setup_log_mask_get();
  }
  // Needs an earlier take over the same table: fields[i] and windows[i] are read without a bounds
  // check.
  void put_back() const {
    size_t i = 0;
    for (const scr_edit_type* e = field_tables().edits; e->field; ++e, ++i) {
      *e->field = fields[i];
      // The field has just been put back, so the type and data tested here are the saved ones,
      // even if a test changed them, and the window goes to where the saved pointer leads.
      if (e->field->type == kFtWindow && e->field->data) {
        *reinterpret_cast<scr_window_type*>(e->field->data) = windows[i];
      }
    }
    setup_log_mask_set(mask);
  }
  bool same_as_now() const {
    edit_snapshot now;
    now.take();
    if (now.mask != mask || now.fields.size() != fields.size()) return false;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!same(now.fields[i], fields[i]) || !same(now.windows[i], windows[i])) return false;
    }
    return true;
  }
};

// The offset of each edit entry's record in the image.
std::vector<size_t> record_offsets() {
  std::vector<size_t> at;
  size_t p = kSetupStampBytes;
  for (const scr_edit_type* e = field_tables().edits; e->field; ++e) {
    at.push_back(p);
    // With 30 bytes for a field and 16 for its window, a window entry moves the next record on by
    // 46 bytes and another entry by 30. The type comes from the live table, so an offset holds
    // only for an image with the same types.
    p += kSetupFieldBytes + (e->field->type == kFtWindow ? kSetupWindowBytes : 0);
  }
  return at;
}

size_t index_of(const scr_field_type* f) {
  size_t i = 0;
  for (const scr_edit_type* e = field_tables().edits; e->field; ++e, ++i) {
    if (e->field == f) return i;
  }
  // ADD_FAILURE marks the test failed but lets it go on, since FAIL cannot be used in a function
  // that returns a value; the 0 returned then merely gives the caller an index to continue with.
  ADD_FAILURE() << "not an edit field";
  return 0;
}

// Gives each test a scratch directory as its working directory and puts the edit fields, their
// windows and the mask back afterwards, so tests may change those freely. Other globals a test
// sets, such as logname, it has to reset itself.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_main_init();  // the main screen's handlers, as at start-up
    // Taken after kv_main_init, so that the handlers it installs are part of what TearDown puts
    // back.
    built.take();
    old_cwd = fs::current_path();
    dir = fs::temp_directory_path() / ("kv_setup_test_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    built.put_back();
    // The scratch directory is left before it is deleted; otherwise the process would sit in a
    // directory that no longer exists and the next SetUp could not read its current path.
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }
  static void write_file(const bytes& b) {
    std::ofstream(kSetupFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  static bytes read_file() {
    std::ifstream in(kSetupFileName, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
  }
  edit_snapshot built;
  fs::path old_cwd, dir;
};

TEST_F(SetupTest, LayoutOfTheFile) {
  win_main[1].addr = 0x12345678;
  win_main[1].cursor = 5;
  fld_port_addr[3].data = 0x0378;
  setup_log_mask_set(0xA5A5A5A5);
  const bytes img = kv_setup_image();
  size_t expect = kSetupStampBytes + kSetupMaskBytes;
  for (const scr_edit_type* e = field_tables().edits; e->field; ++e) {
    // Written as plain 30 and 16, not the named constants, so a change of a record's size fails
    // here instead of going along with the header.
    expect += 30 + (e->field->type == kFtWindow ? 16 : 0);
  }
  ASSERT_EQ(img.size(), expect);
  // The stamp: mm/dd/yy hh:mm:ss and a zero.
  const std::string stamp(reinterpret_cast<const char*>(img.data()));
  // The string stops at the first zero byte, so 17 characters (8 for the date, a space, 8 for the
  // time) also place the terminator at index 17.
  ASSERT_EQ(stamp.size(), 17u);
  EXPECT_EQ(stamp[2], '/');
  EXPECT_EQ(stamp[5], '/');
  EXPECT_EQ(stamp[8], ' ');
  EXPECT_EQ(stamp[11], ':');
  EXPECT_EQ(img[17], 0);
  const std::vector<size_t> at = record_offsets();
  // 46 bytes are the 30 of the field and the 16 of its window, whose own offsets start at 30. The
  // highest byte read is 44, so no optional dereferenced below is empty.
  const LeView w2(img.data() + at[index_of(&fld_window[1])], 46);
  EXPECT_EQ(*w2.u8(0), kScrMain);
  EXPECT_EQ(*w2.u8(1), 17);  // label column
  EXPECT_EQ(*w2.u16(12), kFtWindow);
  EXPECT_EQ(*w2.u32(4), 0u) << "label reference";
  EXPECT_EQ(*w2.u32(14), 0u) << "window reference";
  EXPECT_EQ(*w2.u32(18), 0u) << "action reference";
  EXPECT_EQ(*w2.u8(22), 1) << "on";
  EXPECT_EQ(*w2.u8(28), 2) << "zoom group";
  EXPECT_EQ(*w2.u32(30), 0x12345678u);
  EXPECT_EQ(*w2.u8(30 + 9), 16) << "count";
  EXPECT_EQ(*w2.u32(30 + 10), 0u) << "buffer reference";
  EXPECT_EQ(*w2.u8(30 + 14), 5) << "cursor";
  const LeView port(img.data() + at[index_of(&fld_port_addr[3])], 30);
  // The same four bytes at offset 14 were zero in the window record, where they stand for a
  // pointer; this type keeps its number there, so it is written out.
  EXPECT_EQ(*port.u32(14), 0x0378u) << "a value held in the field";
  EXPECT_EQ(*port.u8(22), 3) << "pair index";
  EXPECT_EQ(*LeView(img.data(), img.size()).u32(img.size() - 4), 0xA5A5A5A5u);
}

TEST_F(SetupTest, SaveThenRestoreGivesTheSameFieldsWindowsAndMask) {
  ASSERT_TRUE(kv_setup_save());
  const bytes first = read_file();
  // The stamp is compared too, so it must stay the same from one call to the next.
  EXPECT_EQ(first, kv_setup_image());
  EXPECT_FALSE(fs::exists(std::string(kSetupFileName) + ".tmp"));
  ASSERT_TRUE(kv_setup_restore()) << kv_setup_refusal();
  EXPECT_TRUE(built.same_as_now());
  ASSERT_TRUE(kv_setup_save());
  EXPECT_EQ(read_file(), first);
}

TEST_F(SetupTest, EveryChangeComesBack) {
  // Change every edit the operator can make.
  for (int i = 0; i < kMainWindows; ++i) {
    win_main[i].addr = 0x10000000u * static_cast<uint32_t>(i + 1) + 0x44;
    win_main[i].dtype = static_cast<uint16_t>(i % 4);
  }
  // Goes through the field's own handler, so what is saved is a state the operator's key leaves
  // behind, not one put together by hand.
  fld_window[1].action(kScrOpKey, &fld_window[1], 'O');  // WINDOW 2 off
  win_voc.addr = 0x0123;
  fld_voc_window.action(kScrOpKey, &fld_voc_window, 'O');  // VOCODER on (no handset: "?")
  win_pc.addr = 0x00200010;
  win_nv.addr = 0x0040;
  for (int i = 0; i < kPortPairs; ++i) {
    fld_port_addr[i].data = 0x300u + static_cast<uint32_t>(i);
    fld_port_val[i].data = 0x10u + static_cast<uint32_t>(i);
  }
  fld_dipsw_bit[kDipswBits].data = 0x8001;
  fld_log_mask.data = 0x00400008;
  ta_option_set t;
  t.botm = 0x0123;
  t.scale = 8;
  t.stat_camera = 1;
  t.do_graph = 2;
  ta_options_pack(t, &fld_ta_options);
  // WINDOW 5 zoomed: WINDOW 6 parked.
  fld_window[4].action(kScrOpKey, &fld_window[4], 26);
  setup_log_mask_set(0x0000F00D);
  edit_snapshot changed;
  changed.take();
  ASSERT_TRUE(kv_setup_save());
  built.put_back();
  // Shows that put_back really undid the changes; without it a restore that does nothing could
  // pass.
  ASSERT_FALSE(changed.same_as_now());
  ASSERT_TRUE(kv_setup_restore()) << kv_setup_refusal();
  EXPECT_TRUE(changed.same_as_now());
  EXPECT_EQ(fld_window[5].scrn, kScrParked);
  EXPECT_EQ(win_main[4].count, 64);
  EXPECT_EQ(ta_options_unpack(fld_ta_options).botm, 0x0123);
}

TEST_F(SetupTest, ReferencesAreNeverTakenFromTheFile) {
  bytes img = kv_setup_image();
  size_t i = 0;
  for (const scr_edit_type* e = field_tables().edits; e->field; ++e, ++i) {
    const size_t at = record_offsets()[i];
    for (size_t off : {4, 18}) std::memset(&img[at + off], 0xA5, 4);
    // Types from kFtPHex8 up hold a pointer in data. Lower types hold the value itself at offset
    // 14, which is taken from the file, so those bytes are left alone.
    if (e->field->type >= kFtPHex8) std::memset(&img[at + 14], 0xA5, 4);
    if (e->field->type == kFtWindow) std::memset(&img[at + 30 + 10], 0xA5, 4);
  }
  ASSERT_EQ(kv_setup_apply(img.data(), img.size()), nullptr);
  EXPECT_TRUE(built.same_as_now())
      << "labels, actions, data pointers and window buffers are the program's own";
}

TEST_F(SetupTest, FilesThatDoNotFitAreRefusedWhole) {
  const bytes good = kv_setup_image();
  std::mt19937 rng(7);
  auto random = [&](size_t n) {
    bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
  };
  bytes stamp = good;
  stamp[3] ^= 1;
  bytes truncated(good.begin(), good.end() - 1);
  bytes padded = good;
  padded.push_back(0);
  bytes random_body = random(good.size());
  // With the right stamp and length, this file gets as far as the records and has to be refused
  // there.
  std::memcpy(random_body.data(), good.data(), kSetupStampBytes);
  const struct {
    const char* what;
    bytes file;
  } cases[] = {
      {"one stamp character", stamp},
      {"truncated", truncated},
      {"padded", padded},
      {"empty", {}},
      {"all zero", bytes(good.size(), 0)},
      {"random", random(good.size())},
      {"random records", random_body},
      {"only a stamp", bytes(good.begin(), good.begin() + 18)},
  };
  for (const auto& c : cases) {
    write_file(c.file);
    EXPECT_FALSE(kv_setup_restore()) << c.what;
    EXPECT_NE(kv_setup_refusal(), nullptr) << c.what;
    EXPECT_TRUE(built.same_as_now()) << c.what;
  }
  // The next exit writes a good file over the refused one.
  ASSERT_TRUE(kv_setup_save());
  EXPECT_EQ(read_file(), good);
  fs::remove(kSetupFileName);
  EXPECT_FALSE(kv_setup_restore());
  EXPECT_EQ(kv_setup_refusal(), nullptr) << "no file is not a refusal";
  // A fifo of that name is not waited on.
  ASSERT_EQ(mkfifo(kSetupFileName, 0600), 0);
  // Opening a fifo for reading normally blocks until a writer comes, and there is none here, so a
  // restore that waited would hang the test rather than fail it.
  EXPECT_FALSE(kv_setup_restore());
  EXPECT_NE(kv_setup_refusal(), nullptr);
}

TEST_F(SetupTest, ARecordThatDoesNotFitItsFieldRefusesTheFile) {
  const std::vector<size_t> at = record_offsets();
  const size_t w2 = at[index_of(&fld_window[1])];
  const size_t voc = at[index_of(&fld_voc_window)];
  const size_t port = at[index_of(&fld_port_addr[0])];
  const size_t bit = at[index_of(&fld_log_bit[5])];
  // Offsets are those of the layout test: + 12 is the type, + 30 + 9 a window's count. WINDOW 2
  // has count 16, so its cursor may reach 15 and 16 is refused; 68 and 32 are neither 16 nor the
  // zoomed 64; 0xF0 is -16 as a signed byte.
  const struct {
    const char* what;
    size_t off;
    uint8_t value;
  } cases[] = {
      {"a value turned into a reference", port + 12, kFtPHex16},
      {"a window turned into a value", w2 + 12, kFtHex32},
      {"screen 0", port, 0},
      {"another screen", port, kScrLog},
      {"a window count past its buffer", w2 + 30 + 9, 68},
      {"a count not of its window", w2 + 30 + 9, 32},
      {"a count not a multiple of 4", voc + 30 + 9, 18},
      {"a cursor past the count", w2 + 30 + 14, 16},
      {"a cursor below -1", w2 + 30 + 14, 0xF0},
      {"a data type past 3", w2 + 30 + 4, 4},
      {"the vocoder's locked data type", voc + 30 + 4, 0},
      {"the vocoder's word addressing", voc + 26, kFlTypeLock},
      {"an on flag of 2", w2 + 22, 2},
      {"another zoom group", w2 + 28, 3},
      {"a port pair's index", port + 22, 9},
      {"a log bit's number", bit + 22, 40},
      {"a moved label", port + 2, 3},
      {"a moved grid", w2 + 30 + 7, 24},
  };
  for (const auto& c : cases) {
    bytes img = kv_setup_image();
    img[c.off] = c.value;
    img[img.size() - 1] ^= 0xFF;  // the mask differs too: it must not be taken either
    write_file(img);
    EXPECT_FALSE(kv_setup_restore()) << c.what;
    EXPECT_STREQ(kv_setup_refusal(), "a record does not fit its field") << c.what;
    // The image equals the live fields but for the case's byte and the mask, so a difference here
    // means that one of those was stored.
    EXPECT_TRUE(built.same_as_now()) << c.what;
  }
  // A sub-window may come back parked or shown, a zoomable window in either size.
  bytes img = kv_setup_image();
  // The first byte of a record is its screen, which the port pair above may not change but a
  // sub-window may.
  img[at[index_of(&fld_subwindow[0])]] = kScrMain;
  img[w2 + 30 + 9] = 64;
  EXPECT_EQ(kv_setup_apply(img.data(), img.size()), nullptr);
}

TEST_F(SetupTest, SaveFailsWhenTheFileCannotBeWritten) {
  write_file({1, 2, 3});
  fs::create_directory(std::string(kSetupFileName) + ".tmp");
  fs::create_directory(std::string(kSetupFileName) + ".tmp/x");  // not removable by unlink
  EXPECT_FALSE(kv_setup_save());
  EXPECT_EQ(read_file(), (bytes{1, 2, 3})) << "the old file stays whole";
  fs::remove_all(std::string(kSetupFileName) + ".tmp");
  fs::remove(kSetupFileName);
  fs::create_directory(kSetupFileName);  // the rename over it fails
  EXPECT_FALSE(kv_setup_save());
  EXPECT_FALSE(fs::exists(std::string(kSetupFileName) + ".tmp"));
  // A full disk (a file size limit stands for it): the old file stays whole.
  fs::remove(kSetupFileName);
  write_file({1, 2, 3});
  bool saved = true;
  {
    // The image is longer than 100 bytes: two window records and two port records alone make 2 *
    // 46 + 2 * 30 = 152. The result leaves the block in saved, so the checks run once full is
    // gone.
    file_size_limit full(100);
    saved = kv_setup_save();
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(read_file(), (bytes{1, 2, 3}));
  EXPECT_FALSE(fs::exists(std::string(kSetupFileName) + ".tmp"));
}

// The exit's messages: the setup's "Failed!" and the log's message each stay
// in sight whichever of the two files could not be written.
TEST_F(SetupTest, AnExitSaysEachFileItCouldNotWrite) {
  const std::string log_failed = "Error saving status packet to file; kept in kv.log.store";
  const std::string setup_failed = std::string(30, ' ') + "Failed!";
  // The messages fill the rows from 1 on: a log failure alone is shown in row 1, and moves to row
  // 2 when the setup's message is there.
  const struct {
    bool setup_fails, log_fails;
    std::string row1, row2;
  } cases[] = {
      {false, false, "", ""},
      {true, false, setup_failed, ""},
      {false, true, log_failed, ""},
      {true, true, setup_failed, log_failed},
  };
  auto row = [](int r) {
    std::string t;
    for (int c = 0; c < kScrCols; ++c) t += static_cast<char>(scr_at(c, r).ch);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return t.substr(0, t.find_last_not_of(' ') + 1);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.setup_fails) + std::to_string(c.log_fails));
    fs::remove_all(kSetupFileName);
    if (c.setup_fails) fs::create_directory(kSetupFileName);  // no file can be renamed over it
    ASSERT_EQ(log_init_on(std::make_unique<store_io_mem>(), 1000, nullptr), kLogOk);
    xms_log_status(0);
    const bytes p = log_test::packet(1, 20, 1, 1000);
    ASSERT_EQ(log_record(p.data(), p.size()), kLogOk);
    logname = 1;
    std::strcpy(log_name_txt, c.log_fails ? "no-dir/x.log" : "x.log");
    quit_txt[0] = '\0';
    scr_clear();
    quit_save_files();
    logname = 0;
    EXPECT_EQ(fs::is_regular_file(kSetupFileName), !c.setup_fails);
    EXPECT_EQ(fs::exists("x.log"), !c.log_fails);
    EXPECT_EQ(row(1), c.row1);
    EXPECT_EQ(row(2), c.row2);
    EXPECT_EQ(row(3), "");
    fs::remove("x.log");
  }
  quit_txt[0] = '\0';
  log_name_txt[0] = '\0';
}

TEST(TaOptions, PackAndUnpack) {
  // In the first row the high half 0x0123 is botm; of the low byte 0x78, the bits from 5 up give
  // 3, so scale is 1 << 3 = 8, and 0x18 sets the two members after it. The last member travels in
  // owner_b and leaves data unchanged.
  const struct {
    uint32_t value;
    uint8_t owner;
    ta_option_set s;
  } cases[] = {
      {0x01230078, 0, {0x0123, 8, 1, 1, 0, 0, 0}},
      {0x00000000, 0, {0, 1, 0, 0, 0, 0, 0}},
      {0xFFFF0026, 2, {0xFFFF, 2, 0, 0, 1, 1, 2}},
      {0x8000005E, 1, {0x8000, 4, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    scr_field_type f{};
    f.data = c.value;
    f.owner_b = c.owner;
    const ta_option_set s = ta_options_unpack(f);
    EXPECT_EQ(s.botm, c.s.botm) << std::hex << c.value;
    EXPECT_EQ(s.scale, c.s.scale) << std::hex << c.value;
    EXPECT_EQ(s.stat_camera, c.s.stat_camera) << std::hex << c.value;
    EXPECT_EQ(s.camera, c.s.camera) << std::hex << c.value;
    EXPECT_EQ(s.vcr, c.s.vcr) << std::hex << c.value;
    EXPECT_EQ(s.do_se, c.s.do_se) << std::hex << c.value;
    EXPECT_EQ(s.do_graph, c.s.do_graph) << std::hex << c.value;
    scr_field_type g{};
    ta_options_pack(c.s, &g);
    EXPECT_EQ(g.data, c.value);
    EXPECT_EQ(g.owner_b, c.owner);
  }
}

}  // namespace
