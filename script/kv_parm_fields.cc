// The fields of the parameter screens 24 (MUX1 and layer 2), 25 (paging,
// access and the sync channel time), 27 (MUX2) and 28 (MUX2 with secondary
// traffic), and the counter names PARM_GET prints.
#include "script/kv_parm.h"

namespace {

// Lays out the statistics screens and hands them out as two lists, one of changing fields and one
// of fixed headings. The label tables and the row and column rules meet in build, which
// fields_built runs once at start to fill the field arrays. parm_varys then gathers pointers to
// those same arrays, so a value stored in a field is seen through the list too. Index i ties the
// tables together: label i, name i and field i of a group are the same counter, and a reordered
// table would put counts under the wrong text.
constexpr uint8_t kLabelAttr = 0x0B, kValueAttr = 0x0F, kHeadAttr = 0x0E;
// kMux2Places spells screens 27 and 28 as plain numbers while the headings use these constants, so
// a changed screen number has to be changed in both places.
constexpr uint8_t kScrTraffic = 24, kScrPage = 25, kScrMux2 = 27, kScrMux2Sec = 28;

// Entry i is category i + 1 and lands on row 3 + i: category 14 is on row 16, which leaves row 17
// blank above the Layer2 heading.
constexpr const char* kMux1Labels[kMux1Cats] = {
    "(1) 9600, primary or null traffic only ",
    "(2) 9600, d&b rate 1/2 primary + signaling",
    "(3) 9600, d&b rate 1/4 primary + signaling",
    "(4) 9600, d&b rate 1/8 primary + signaling",
    "(5) 9600, b&b signaling only ",
    "(6) 4800, primary or null traffic only ",
    "(7) 2400, primary or null traffic only ",
    "(8) 1200, primary traffic or null ",
    "(9) 9600, With bit errors ",
    "(10) Erasures ",
    "(11) 9600, d&b rate 1/2 primary & secondary ",
    "(12) 9600, d&b rate 1/4 primary & secondary ",
    "(13) 9600, d&b rate 1/8 primary & secondary ",
    "(14) 9600, b&b secondary only",
};
// Shown on rows 19 to 23, directly below the heading on row 18.
constexpr const char* kL2Labels[kL2Cnts] = {
    "Num msgs needing ack sent at least one time",
    "Num msgs needing ack sent at least two times",
    "Num msgs needing ack sent at least three times",
    "Num aborted calls because timeout after N1m tx",
    "Num msgs not needing ack sent on Reverse TC",
};
constexpr const char* kPageLabels[kPageCnts] = {
    "Number of attempted messages ",
    "Number of messages with bad CRC ",
    "Number of messages addressed to mob ",
    "Number of Paging Chn 1/2 frames received",
    "Number of 1/2 frames with good messages ",
    "Number of times paging channel lost",
    "Number of Idle Handoffs ",
};
// Shown on rows 14 to 21. An eighth page label would land on row 12, and a ninth on this block's
// heading at row 13.
constexpr const char* kAccLabels[kAccCnts] = {
    "Number of Access request messages ",
    "Number of Access response messages",
    "Number of times Probe sent two or more times ",
    "Number of times Probe sent three or more times ",
    "Number of times Probe sent four or more times ",
    "Number of times Probe sent five or more times ",
    "Number of times Probe sent six or more times ",
    "Number of unsuccessful Access attempts",
};

// Where each MUX2 category is shown: screen and row.
struct mux2_place {
  uint8_t scrn, row;
};
// Indexed by category - 1. Categories with secondary traffic go to screen 28, the others to 27,
// and each screen's rows run on from 5 without gaps: category 11 follows category 5 on row 10 of
// screen 27.
constexpr mux2_place kMux2Places[kMux2Cats] = {
    {27, 5},  {27, 6},  {27, 7},  {27, 8},  {27, 9},  // 1-5
    {28, 5},  {28, 6},  {28, 7},  {28, 8},  {28, 9},  // 6-10
    {27, 10}, {27, 11}, {27, 12}, {27, 13},           // 11-14
    {28, 10}, {28, 11}, {28, 12}, {28, 13},           // 15-18
    {27, 14}, {27, 15}, {27, 16},                     // 19-21
    {28, 14}, {28, 15},                               // 22-23
    {27, 17},                                         // 24
    {28, 16},                                         // 25
    {27, 18},                                         // 26
};

// The texts of the reverse fields the handset does not count.
char na_text_short[] = "   N/A";
// Ten characters from column 15 end at column 24, just as the six of na_text_short do from column
// 19, so both texts line up on the right.
char na_text_long[] = "       N/A";

// Label and value share one row. The value-initialised f leaves the members not set here at zero,
// so data starts as 0.
scr_field_type counter(uint8_t scrn, uint8_t vcol, uint8_t row, uint8_t lcol, const char* label) {
  scr_field_type f{};
  f.scrn = scrn;
  f.lcol = lcol;
  f.lrow = row;
  f.lattr = kLabelAttr;
  f.label = label;
  f.vcol = vcol;
  f.vrow = row;
  f.vattr = kValueAttr;
  f.type = kFtDec32;
  return f;
}

// Reuses counter for the placing, then turns the field into a string whose data comes from the
// text instead of a count. It has no label, since the forward field on the same row carries one.
scr_field_type na_text(uint8_t scrn, uint8_t vcol, uint8_t row, char* text) {
  scr_field_type f = counter(scrn, vcol, row, 0, nullptr);
  f.type = kFtStr;
  f.data = scr_ptr(text);
  return f;
}

// N is deduced from the array itself, so the loop cannot run past its end; make receives the
// 0-based index and returns the finished field.
template <size_t N, typename F>
void fill(scr_field_type (&fields)[N], F make) {
  for (size_t i = 0; i < N; ++i) fields[i] = make(static_cast<int>(i));
}

// Builds the fields at start (dynamic initialisation, at the end of this file).
bool build() {
  fill(mux1_fwd, [](int i) {
    return counter(kScrTraffic, 2, static_cast<uint8_t>(3 + i), 29, kMux1Labels[i]);
  });
  // The reverse value sits beside the forward one on the same row. Indexes 8 and 9, on rows 11 and
  // 12, get the N/A text.
  fill(mux1_rev, [](int i) {
    const auto row = static_cast<uint8_t>(3 + i);
    return mux1_rev_counts(i) ? counter(kScrTraffic, 15, row, 0, nullptr)
                              : na_text(kScrTraffic, 19, row, na_text_short);
  });
  fill(layer2, [](int i) {
    return counter(kScrTraffic, 2, static_cast<uint8_t>(19 + i), 29, kL2Labels[i]);
  });
  fill(page,
       [](int i) { return counter(kScrPage, 5, static_cast<uint8_t>(5 + i), 20, kPageLabels[i]); });
  fill(acc,
       [](int i) { return counter(kScrPage, 5, static_cast<uint8_t>(14 + i), 20, kAccLabels[i]); });
  // Starts as an ordinary counter and is then made a string. Its 17 characters from column 1 end
  // at column 17, short of the label at column 20.
  sys_time = counter(kScrPage, 1, 23, 20, "Sync channel system time");
  sys_time.type = kFtStr;
  sys_time.data = scr_ptr(sys_time_txt);
  fill(mux2_fwd, [](int i) {
    return counter(kMux2Places[i].scrn, 2, kMux2Places[i].row, 29, parm_mux2_labels[i]);
  });
  // Takes the place of the forward field with the same index, so both directions stay on one row
  // when a category is moved in kMux2Places.
  fill(mux2_rev, [](int i) {
    const mux2_place p = kMux2Places[i];
    return mux2_rev_counts(i) ? counter(p.scrn, 15, p.row, 0, nullptr)
                              : na_text(p.scrn, 15, p.row, na_text_long);
  });
  return true;
}

}  // namespace

scr_field_type mux1_fwd[kMux1Cats], mux1_rev[kMux1Cats], layer2[kL2Cnts];
scr_field_type page[kPageCnts], acc[kAccCnts], sys_time;
scr_field_type mux2_fwd[kMux2Cats], mux2_rev[kMux2Cats];
// 17 characters and the closing null: a longer text does not fit. The sync time field takes its
// data from this buffer.
char sys_time_txt[18] = "00/00/00 00:00:00";

// Categories 9 (bit errors) and 10 (erasures), 0-based 8 and 9, have no reverse count.
bool mux1_rev_counts(int i) {
  return i != 8 && i != 9;
}
// The last category, 26 (insufficient frame quality), is the one without a reverse count.
bool mux2_rev_counts(int i) {
  return i != kMux2Cats - 1;
}

const char* const parm_mux1_names[kMux1Cats] = {
    "9600, primary only             ", "9600, d&b rate 1/2 + sig       ",
    "9600, d&b rate 1/4 + sig       ", "9600, d&b rate 1/8 + sig       ",
    "9600, b&b sig only             ", "4800, primary only             ",
    "2400, primary only             ", "1200, primary or null          ",
    "9600, with bit errs            ", "Erasures                       ",
    "9600, d&b rate 1/2 p+s         ", "9600, d&b rate 1/4 p+s         ",
    "9600, d&b rate 1/8 p+s         ", "9600, b&b secondary only       ",
};
const char* const parm_page_names[kPageCnts] = {
    "Attempted messages        ", "Rx'd w/ bad CRC           ", "Rx'd addressed to mob     ",
    "Num of Paging Chn 1/2 frms", "Num of 1/2 frms w/ msgs   ", "Num of times page chn lst ",
    "Num of idle handoffs      ",
};
const char* const parm_acc_names[kAccCnts] = {
    "Acc Chn req msgs       ", "Acc Chn rsp msgs       ", "Probe Tx > 1           ",
    "Probe Tx > 2           ", "Probe Tx > 3           ", "Probe Tx > 4           ",
    "Probe Tx > 5           ", "Num of failed attempts ",
};
const char* const parm_l2_names[kL2Cnts] = {
    "RTC Tx needing ack > 0 ", "RTC Tx needing ack > 1 ", "RTC Tx needing ack > 2 ",
    "N1m timeout expired    ", "RTC Tx no ack needed   ",
};
// Lengths may differ here, as the labels start at column 29, to the right of both values, and push
// nothing aside.
const char* const parm_mux2_labels[kMux2Cats] = {
    "(1) 14400, primary or null traffic only ",
    "(2) 14400, d&b rate 1/2 primary + signaling",
    "(3) 14400, d&b rate 1/4 primary + signaling",
    "(4) 14400, d&b rate 1/8 primary + signaling",
    "(5) 14400, b&b signaling only",
    "(6) 14400, d&b rate 1/2 primary + secondary",
    "(7) 14400, d&b rate 1/4 primary + secondary",
    "(8) 14400, d&b rate 1/8 primary + secondary",
    "(9) 14400, b&b secondary only",
    "(10) 14400, d&b rate 1/8 pri, sec + signaling",
    "(11) 7200, primary or null traffic only",
    "(12) 7200, d&b rate 1/4 primary + signaling",
    "(13) 7200, d&b rate 1/8 primary + signaling",
    "(14) 7200, b&b signaling only",
    "(15) 7200, d&b rate 1/4 primary + secondary",
    "(16) 7200, d&b rate 1/8 primary + secondary",
    "(17) 7200, b&b secondary only",
    "(18) 7200, d&b rate 1/8 pri, sec + signaling",
    "(19) 3600, primary or null traffic only",
    "(20) 3600, d&b rate 1/8 primary + signaling",
    "(21) 3600, b&b signaling only",
    "(22) 3600, d&b rate 1/8 primary + secondary",
    "(23) 3600, b&b secondary only",
    "(24) 1800, primary or null traffic only",
    "(25) 1800, b&b secondary only",
    "(26) Frame with insufficient frame quality",
};

// Returns the same null-terminated list on each call, filled on the first one. The pointers lead
// to the global arrays, so the caller owns nothing.
scr_field_type* const* parm_varys() {
  // 28 + 5 + 7 + 8 + 1 + 52 = 101 fields, plus one place for the closing null. A group added below
  // must be counted here as well, or the writes run past the array.
  constexpr int kCount = 2 * kMux1Cats + kL2Cnts + kPageCnts + kAccCnts + 1 + 2 * kMux2Cats;
  static scr_field_type* list[kCount + 1] = {};
  if (list[0] == nullptr) {
    int n = 0;
    auto add = [&n](auto& fields) {
      for (auto& f : fields) list[n++] = &f;
    };
    add(mux1_fwd);
    add(mux1_rev);
    add(layer2);
    add(page);
    add(acc);
    list[n++] = &sys_time;
    add(mux2_fwd);
    add(mux2_rev);
    list[n] = nullptr;
  }
  return list;
}

// Each entry gives screen, column, row, attribute and text; the null text ends the table. Columns
// match those of the fields below: 15 for reverse, 29 for labels.
const scr_static_type* parm_statics() {
  static constexpr scr_static_type kStatics[] = {
      {kScrTraffic, 5, 2, kHeadAttr, "FORWARD"},
      {kScrTraffic, 15, 2, kHeadAttr, "REVERSE"},
      {kScrTraffic, 29, 2, kHeadAttr, "MUX1 Traffic channel statistics"},
      {kScrTraffic, 29, 18, kHeadAttr, "Layer2 Statistics"},
      {kScrPage, 20, 4, kHeadAttr, "Paging Channel statistics"},
      {kScrPage, 20, 13, kHeadAttr, "Access channel statistics"},
      {kScrMux2, 5, 4, kHeadAttr, "FORWARD"},
      {kScrMux2, 15, 4, kHeadAttr, "REVERSE"},
      {kScrMux2, 29, 4, kHeadAttr, "MUX2 Traffic Channel Statistics"},
      {kScrMux2Sec, 5, 4, kHeadAttr, "FORWARD"},
      {kScrMux2Sec, 15, 4, kHeadAttr, "REVERSE"},
      {kScrMux2Sec, 29, 4, kHeadAttr, "MUX2 Traffic Channel Stats, w/Secondary traffic"},
      {0, 0, 0, 0, nullptr},
  };
  return kStatics;
}

namespace {
// Exists for the call alone. Standing after the arrays matters, because dynamic initialisation
// within one source file follows the order of definition; initialisers in other source files may
// still run before it.
[[maybe_unused]] const bool fields_built = build();
}  // namespace
