// The DIP switch screen (22) and the protocol parameter screens (24, 25, 27,
// 28): their field records, which the DIP switch and parameter commands fill
// and give their handlers.
#include "screen/kv_field.h"
#include "screen/kv_field_util.h"

using field_util::field;
using field_util::value;

namespace {

constexpr uint8_t kCounterAttr = 0x0F;
constexpr uint8_t kLabelAttr = 0x0B;
constexpr uint8_t kHeadingAttr = 0x0E;

// clang-format off
constexpr const char* kDipswLabels[kDipswBits] = {
    "ON Voice transmit at full rate, OFF Full rate to 1/8 rate",
    "Sounder Mode",
    "TX Power on in ACQ and Sync.",
    "ON Rev Link PWR CTL disable, OFF Rev Link PWR CTL enable.",
    "ON Fwd Link Puncturing disable, OFF Fwd Link Puncturing enable.",
    "ON Fwd Link Scrambling disable, OFF Fwd Link Scrambling enable.",
    "Reverse Link Bozo mode ( Reload long code each 80ms frame ).",
    "IF Loopback",
    "ON turns Sleep Mode off",
    "ON to suppress VOX and audio filters",
    "Unused", "Unused", "Unused", "Unused", "Unused", "Unused",
};

// Index i holds category i + 1, and the number in the text is typed by hand. Inserting a label
// shifts the counters and the N/A rows chosen by index in parm_builder.
constexpr const char* kMux1Labels[kMux1Cats] = {
    "(1) 9600, primary or null traffic only ", "(2) 9600, d&b rate 1/2 primary + signaling",
    "(3) 9600, d&b rate 1/4 primary + signaling", "(4) 9600, d&b rate 1/8 primary + signaling",
    "(5) 9600, b&b signaling only ", "(6) 4800, primary or null traffic only ",
    "(7) 2400, primary or null traffic only ", "(8) 1200, primary traffic or null ",
    "(9) 9600, With bit errors ", "(10) Erasures ",
    "(11) 9600, d&b rate 1/2 primary & secondary ", "(12) 9600, d&b rate 1/4 primary & secondary ",
    "(13) 9600, d&b rate 1/8 primary & secondary ", "(14) 9600, b&b secondary only",
};

constexpr const char* kLayer2Labels[kLayer2Counters] = {
    "Num msgs needing ack sent at least one time", "Num msgs needing ack sent at least two times",
    "Num msgs needing ack sent at least three times", "Num aborted calls because timeout after N1m tx",
    "Num msgs not needing ack sent on Reverse TC",
};

constexpr const char* kPageLabels[kPageCounters] = {
    "Number of attempted messages ", "Number of messages with bad CRC ",
    "Number of messages addressed to mob ", "Number of Paging Chn 1/2 frames received",
    "Number of 1/2 frames with good messages ", "Number of times paging channel lost",
    "Number of Idle Handoffs ",
};

constexpr const char* kAccLabels[kAccCounters] = {
    "Number of Access request messages ", "Number of Access response messages",
    "Number of times Probe sent two or more times ", "Number of times Probe sent three or more times ",
    "Number of times Probe sent four or more times ", "Number of times Probe sent five or more times ",
    "Number of times Probe sent six or more times ", "Number of unsuccessful Access attempts",
};

// Index i must describe the same category as kMux2Place[i], since parm_builder reads both with one
// index.
constexpr const char* kMux2Labels[kMux2Cats] = {
    "(1) 14400, primary or null traffic only ", "(2) 14400, d&b rate 1/2 primary + signaling",
    "(3) 14400, d&b rate 1/4 primary + signaling", "(4) 14400, d&b rate 1/8 primary + signaling",
    "(5) 14400, b&b signaling only", "(6) 14400, d&b rate 1/2 primary + secondary",
    "(7) 14400, d&b rate 1/4 primary + secondary", "(8) 14400, d&b rate 1/8 primary + secondary",
    "(9) 14400, b&b secondary only", "(10) 14400, d&b rate 1/8 pri, sec + signaling",
    "(11) 7200, primary or null traffic only", "(12) 7200, d&b rate 1/4 primary + signaling",
    "(13) 7200, d&b rate 1/8 primary + signaling", "(14) 7200, b&b signaling only",
    "(15) 7200, d&b rate 1/4 primary + secondary", "(16) 7200, d&b rate 1/8 primary + secondary",
    "(17) 7200, b&b secondary only", "(18) 7200, d&b rate 1/8 pri, sec + signaling",
    "(19) 3600, primary or null traffic only", "(20) 3600, d&b rate 1/8 primary + signaling",
    "(21) 3600, b&b signaling only", "(22) 3600, d&b rate 1/8 primary + secondary",
    "(23) 3600, b&b secondary only", "(24) 1800, primary or null traffic only",
    "(25) 1800, b&b secondary only", "(26) Frame with insufficient frame quality",
};
// clang-format on

// Where each MUX2 category is shown: screen 27 without secondary traffic,
// 28 with it.
struct place {
  // Screen and row of one category. The rows on each screen run without a gap from 5, to 18 on
  // screen 27 and to 16 on screen 28.
  uint8_t scrn, row;
};
// clang-format off
constexpr place kMux2Place[kMux2Cats] = {
    {27, 5}, {27, 6}, {27, 7}, {27, 8}, {27, 9},        // 1-5
    {28, 5}, {28, 6}, {28, 7}, {28, 8}, {28, 9},        // 6-10
    {27, 10}, {27, 11}, {27, 12}, {27, 13},             // 11-14
    {28, 10}, {28, 11}, {28, 12}, {28, 13},             // 15-18
    {27, 14}, {27, 15}, {27, 16},                       // 19-21
    {28, 14}, {28, 15},                                 // 22-23
    {27, 17}, {28, 16}, {27, 18},                       // 24, 25, 26
};
// clang-format on

scr_field_type dipsw_field(int bit) {
  // Bit 3 lands on row 10, with its state text at column 5 and its label at column 9. The owner
  // word keeps the bit number, which ties the field back to its bit without a search.
  return field(kScrDipsw, 9, static_cast<uint8_t>(7 + bit), 0x0F, kDipswLabels[bit], 5,
               static_cast<uint8_t>(7 + bit), 0x02, kFtStr, scr_ptr(dipsw_bit_txt[bit]), nullptr,
               static_cast<uint16_t>(bit));
}

scr_field_type counter(uint8_t scrn, uint8_t col, uint8_t row, uint8_t lcol, const char* label) {
  // The value is held in the field itself and starts at 0. Label and value share a row but have
  // separate columns: the traffic screens pass 2 for the value and 29 for the label, which leaves
  // column 15 free for the reverse counter.
  return field(scrn, lcol, row, kLabelAttr, label, col, row, kCounterAttr, kFtDec32, 0);
}

scr_field_type heading(uint8_t scrn, uint8_t col, uint8_t row, const char* text) {
  // A heading is an ordinary field record with its text as the label, so it can sit in the last
  // element of a counter group's array.
  return field(scrn, col, row, kHeadingAttr, text, col, row, kHeadingAttr, kFtStr, scr_ptr(""));
}

// A reverse counter; the three that carry the column headings as labels.
scr_field_type rev_field(uint8_t scrn, uint8_t row, const char* label, uint8_t lcol, uint8_t lrow) {
  // The value column is fixed at 15, while the label has a position of its own, because a column
  // heading stands above the list and not beside this counter.
  scr_field_type f =
      field(scrn, lcol, lrow, kHeadingAttr, label, 15, row, kCounterAttr, kFtDec32, 0);
  return f;
}

}  // namespace

// Three characters and the terminating zero fill each entry. The other state is padded to "On " so
// that it covers all of "Off".
char dipsw_bit_txt[kDipswBits][4] = {"Off", "Off", "Off", "Off", "Off", "Off", "Off", "Off",
                                     "Off", "Off", "Off", "Off", "Off", "Off", "Off", "Off"};
// clang-format off
scr_field_type fld_dipsw_bit[kDipswBits + 1] = {
    dipsw_field(0),  dipsw_field(1),  dipsw_field(2),  dipsw_field(3),
    dipsw_field(4),  dipsw_field(5),  dipsw_field(6),  dipsw_field(7),
    dipsw_field(8),  dipsw_field(9),  dipsw_field(10), dipsw_field(11),
    dipsw_field(12), dipsw_field(13), dipsw_field(14), dipsw_field(15),
    field(kScrDipsw, 3, 5, 0x0E, "Dip Switch Mask: ", 21, 5, 0x07, kFtHex16, 0, nullptr, 99),
};
// clang-format on

scr_field_type fld_mux1_fwd[kMux1Cats];
// The two arrays share the category index, so fld_mux1_fwd[i] and fld_mux1_rev[i] are the two
// directions of category i + 1 on one row.
scr_field_type fld_mux1_rev[kMux1Cats];
// The extra element in this array and the next two is the heading, so a loop over counters must
// stop at the counter constant and not at the array size.
scr_field_type fld_layer2[kLayer2Counters + 1];
scr_field_type fld_page[kPageCounters + 1];
scr_field_type fld_acc[kAccCounters + 1];
// The 17 characters of date and time plus the zero use the whole buffer.
char sys_time_txt[18] = "00/00/00 00:00:00";
// The value stands to the left of its label here: the text fills columns 1 to 17 and the label
// starts at column 20.
scr_field_type fld_sys_time = field(kScrParmPage, 20, 23, kLabelAttr, "Sync channel system time", 1,
                                    23, kCounterAttr, kFtStr, scr_ptr(sys_time_txt));
scr_field_type fld_mux2_fwd[kMux2Cats];
scr_field_type fld_mux2_rev[kMux2Cats];

namespace {

// The text of the reverse categories that have no counter.
const char kNa3[] = "   N/A";
// Seven blanks from column 15 and the three blanks of kNa3 from column 19 both put N/A at columns
// 22 to 24.
const char kNa7[] = "       N/A";

// Fills the parameter screens' records once, at start-up.
struct parm_builder {
  // Fills the arrays defined above by assigning to their elements, so pointers to those elements
  // stay valid. Forward and reverse records of a category are made in the same pass and share a
  // row.
  parm_builder() {
    for (int i = 0; i < kMux1Cats; ++i) {
      // Category 1 is on row 3 and category 14 on row 16, clear of the Layer2 heading on row 18.
      const auto row = static_cast<uint8_t>(3 + i);
      fld_mux1_fwd[i] = counter(kScrParmTraffic, 2, row, 29, kMux1Labels[i]);
      // The label of each forward record is taken by its category text, so the first three reverse
      // records carry the column headings instead. They go on row 2, at columns 5, 15 and 29.
      const char* label = i == 0   ? "FORWARD"
                          : i == 1 ? "REVERSE"
                          : i == 2 ? "MUX1 Traffic channel statistics"
                                   : nullptr;
      const uint8_t lcol = i == 0 ? 5 : i == 1 ? 15 : 29;
      fld_mux1_rev[i] = rev_field(kScrParmTraffic, row, label, lcol, 2);
      // rev_field has already made these two records as counters; here they are turned into texts.
      // Code that counts by category must skip them, because data now holds the address of a text
      // and not a number.
      if (i == 8 || i == 9) {  // categories 9 and 10
        fld_mux1_rev[i].vcol = 19;
        fld_mux1_rev[i].type = kFtStr;
        fld_mux1_rev[i].data = scr_ptr(kNa3);
      }
    }
    for (int i = 0; i < kLayer2Counters; ++i) {
      // The five counters take rows 19 to 23, right below the heading on row 18.
      fld_layer2[i] =
          counter(kScrParmTraffic, 2, static_cast<uint8_t>(19 + i), 29, kLayer2Labels[i]);
    }
    fld_layer2[kLayer2Counters] = heading(kScrParmTraffic, 29, 18, "Layer2 Statistics");
    for (int i = 0; i < kPageCounters; ++i) {
      // Rows 5 to 11 are used, with the heading on row 4.
      fld_page[i] = counter(kScrParmPage, 5, static_cast<uint8_t>(5 + i), 20, kPageLabels[i]);
    }
    fld_page[kPageCounters] = heading(kScrParmPage, 20, 4, "Paging Channel statistics");
    for (int i = 0; i < kAccCounters; ++i) {
      // Rows 14 to 21 are used, with the heading on row 13, so this group stays clear of the
      // system time on row 23.
      fld_acc[i] = counter(kScrParmPage, 5, static_cast<uint8_t>(14 + i), 20, kAccLabels[i]);
    }
    fld_acc[kAccCounters] = heading(kScrParmPage, 20, 13, "Access channel statistics");
    // The categories of the two screens are interleaved, so the index cannot tell which is the
    // first on its screen. Each screen therefore has its own count.
    int headed[2] = {0, 0};  // heading labels given so far on screens 27 and 28
    for (int i = 0; i < kMux2Cats; ++i) {
      const place p = kMux2Place[i];
      fld_mux2_fwd[i] = counter(p.scrn, 2, p.row, 29, kMux2Labels[i]);
      // A reference, so that the increment below reaches the count of the right screen.
      int& h = headed[p.scrn == kScrParmMux2 ? 0 : 1];
      const char* label = nullptr;
      uint8_t lcol = 0;
      // Categories 1, 2 and 3 carry the headings of screen 27, and categories 6, 7 and 8 those of
      // screen 28.
      if (h == 0) {
        label = "FORWARD";
        lcol = 5;
      } else if (h == 1) {
        label = "REVERSE";
        lcol = 15;
      } else if (h == 2) {
        label = p.scrn == kScrParmMux2 ? "MUX2 Traffic Channel Statistics"
                                       : "MUX2 Traffic Channel Stats, w/Secondary traffic";
        lcol = 29;
      }
      // Counts the later records as well, so that a screen gets its three headings once and the
      // rest keep a null label.
      ++h;
      // The headings go on row 4, directly above the first category row of either screen.
      fld_mux2_rev[i] = rev_field(p.scrn, p.row, label, lcol, 4);
      // The column stays at 15 here, unlike MUX1 categories 9 and 10, so the text with seven
      // blanks is needed.
      if (i == kMux2Cats - 1) {  // category 26
        fld_mux2_rev[i].type = kFtStr;
        fld_mux2_rev[i].data = scr_ptr(kNa7);
      }
    }
  }
};
// Defined for its constructor alone. It must follow the arrays, which are initialised in the order
// of their definitions in this file.
const parm_builder build_parm_fields;

}  // namespace
