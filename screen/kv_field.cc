// The screen catalogue, screens 0 (the common frame) to 5, 7, 8, 21, 22 and
// 26; the status screens are in kv_field_stat.cc.
#include "screen/kv_field.h"

#include <array>
#include <cstring>
#include <iterator>

#include "log/log_file_format.h"
#include "screen/kv_field_util.h"

using field_util::field;
using field_util::value;

namespace {

// Frame pieces in code page 437.
constexpr auto kTopLine = field_util::run<80>(0xC9, 0xCD, 0xBB);
constexpr auto kBottomLine = field_util::run<80>(0xC8, 0xCD, 0xBC);
constexpr auto kSide = field_util::fill<2>(0xBA);  // column 79 of a row, column 0 of the next
constexpr auto kBar = field_util::fill<1>(0xBA);
constexpr auto kNotch = field_util::run<26>(0xB5, ' ', 0xC6);
constexpr auto kKeyBar = field_util::run<78>(0xB5, ' ', 0xC6);

// Starting at column 2, its 76 characters end at column 77, just inside the ends of the key bar at
// columns 1 and 78. A longer line would overwrite the right end.
constexpr const char* kKeyLine =
    "F1:Hlp F2:TA F3:Msg F4:Main F5:Log F6:Vid F7:Mrk F8:Scrp F9:Stat CTL-F10:Bye";

// Made up of 2 entries, 21 side pieces and 6 more. Too small a number fails to compile, since
// kFrame is built at compile time; too large a number leaves zeroed entries with null text.
constexpr int kFrameEntries = 29;
// Top line, side bars, bottom line, notch, title, key bar and key line.
constexpr std::array<scr_static_type, kFrameEntries> make_frame() {
  std::array<scr_static_type, kFrameEntries> t{};
  int n = 0;
  t[n++] = {0, 0, 0, 0x03, kTopLine.s};
  // The side pieces cover column 79 of rows 1 to 21 and column 0 of rows 2 to 22. Column 0 of row
  // 1 and column 79 of row 22 are left to single bars.
  t[n++] = {0, 0, 1, 0x03, kBar.s};
  for (uint8_t r = 1; r <= 21; ++r) t[n++] = {0, 79, r, 0x03, kSide.s};
  t[n++] = {0, 79, 22, 0x03, kBar.s};
  t[n++] = {0, 0, 23, 0x03, kBottomLine.s};
  // Shares cells with the top line, as the key line does with the key bar, so each comes after
  // what it must cover when drawn in table order.
  t[n++] = {0, 28, 0, 0x03, kNotch.s};
  t[n++] = {0, 32, 1, 0x0B, "KAVRIN"};
  t[n++] = {0, 1, 24, 0x03, kKeyBar.s};
  t[n++] = {0, 2, 24, 0x30, kKeyLine};
  return t;
}
constexpr auto kFrame = make_frame();

// Each entry gives screen, column, row, colour attribute and text. Entries can be added without a
// count to change, because field_screen_statics takes the number from the table's size.
constexpr scr_static_type kScreens[] = {
    // Screen 2, help.
    {2, 25, 1, 0x0E, "Kavrin Help Screen"},
    {2, 4, 3, 0x1E, "GLOBAL KEYS"},
    {2, 6, 4, 0x07, "CTL-F10: Quit"},
    {2, 6, 5, 0x07, "F1 : This Screen"},
    {2, 6, 6, 0x07, "F2 : Temporal Analyzer"},
    {2, 6, 7, 0x07, "F3 : Mobile Messages"},
    {2, 6, 8, 0x07, "F4 : Main Screen"},
    {2, 6, 9, 0x07, "F5 : Logging Screen"},
    {2, 6, 10, 0x07, "F6 : Video Viewing Screen"},
    {2, 6, 11, 0x07, "F7 : Markov Screen"},
    {2, 6, 12, 0x07, "F8 : Script Screen"},
    {2, 6, 13, 0x07, "F9 : Status Screen"},
    {2, 6, 14, 0x07, "ALT-F3 : Dip switch Screen"},
    {2, 6, 15, 0x07, "ALT-F4 : Parm Scr :Traffic & L2"},
    {2, 6, 16, 0x07, "ALT-F5 : Parm Scr :Page & Access"},
    {2, 6, 17, 0x07, "ALT-P or Pause : Freeze screen"},
    {2, 6, 18, 0x07, "ALT-L          : Toggle Logging"},
    {2, 6, 19, 0x07, "CTL-L          : Clear Log"},
    {2, 6, 20, 0x07, "SPACE BAR      : Edit field"},
    {2, 6, 22, 0x07, "C              : Camera Mode, TA and Status screens"},
    {2, 40, 3, 0x1E, "INP/OUTP"},
    {2, 42, 4, 0x07, "R     : Read once"},
    {2, 42, 5, 0x07, "CTL-R : Read continuously"},
    {2, 42, 6, 0x07, "W     : Write once"},
    {2, 42, 7, 0x07, "CTL-W : Write continuously"},
    {2, 40, 9, 0x1E, "IN WINDOW"},
    {2, 42, 10, 0x07, "ARROW KEYS : Movements"},
    {2, 42, 11, 0x07, "ENTER      : Exit window"},
    {2, 42, 12, 0x07, "ALT-P      : Freeze Screen"},
    {2, 42, 13, 0x07, "^A/^B/^W/^D: Change data type"},
    {2, 40, 15, 0x1E, "ON WINDOW"},
    {2, 42, 16, 0x07, "ENTER : Get into window"},
    {2, 42, 17, 0x07, "+/-   : Move address 4 bytes"},
    {2, 42, 18, 0x07, "O     : Turn Window On/OFF"},
    {2, 42, 19, 0x07, "CTL-Z : Toggle zoom window"},
    // Keys a terminal may not send, and what to type instead.
    {2, 42, 21, 0x07, "Esc,F10 = CTL-F10  Esc,Fn = ALT-Fn"},
    {2, 24, 23, 0x02, "Version:"},
    // Screen 3, messages.
    {3, 30, 1, 0x0E, "MESSAGES REPORT SCREEN"},
    // Screen 5, video viewing.
    {5, 29, 1, 0x0B, "KAVRIN VIDEO"},
    // Screen 7, Markov.
    {7, 30, 1, 0x0A, "  MARKOV STATISTICS  "},
    // Screen 8, analyzer help.
    {8, 27, 1, 0x0E, "Temporal Analyzer Help Screen"},
    {8, 4, 3, 0x1E, "GLOBAL KEYS"},
    {8, 6, 4, 0x07, "CTL-F10: Quit"},
    {8, 6, 5, 0x07, "F1 : This Screen"},
    {8, 6, 6, 0x07, "F2 : Temporal Analyzer"},
    {8, 6, 7, 0x07, "F3 : Mobile Messages"},
    {8, 6, 8, 0x07, "F4 : Main Screen"},
    {8, 6, 9, 0x07, "F5 : Logging Screen"},
    {8, 6, 10, 0x07, "F6 : Video Viewing Screen"},
    {8, 6, 11, 0x07, "F7 : Markov Screen"},
    {8, 6, 12, 0x07, "F9 : Status Screen"},
    {8, 6, 14, 0x07, "ALT-F3 : Dip switch Screen"},
    {8, 6, 15, 0x07, "ALT-F4 : Parm Scr :Traffic & L2"},
    {8, 6, 16, 0x07, "ALT-F5 : Parm Scr :Page & Access"},
    {8, 6, 18, 0x07, "ALT-P  : Freeze screen"},
    {8, 6, 19, 0x07, "ALT-L  : Toggle Logging"},
    {8, 40, 3, 0x1E, "Temporal Analyzer Functions"},
    {8, 42, 5, 0x07, "+/-: Increase/decrease averaging"},
    {8, 42, 6, 0x07, "V  : VCR mode toggle (thick lines)"},
    {8, 42, 7, 0x07, "C  : Camera mode toggle"},
    {8, 42, 9, 0x07, "G  : In camera mode, toggle between"},
    {8, 42, 10, 0x07, "       power, rate, and no graph"},
    {8, 42, 11, 0x07, "N  : Display neighbors toggle"},
    {8, 42, 13, 0x07, "Up/Down Arrow:"},
    {8, 42, 14, 0x07, "     Increase/decrease minimum"},
    {8, 42, 15, 0x07, "     displayed signal strength"},
    {8, 42, 16, 0x07, "Left/Right Arrow:"},
    {8, 42, 17, 0x07, "     Zoom chip (x) scale in/out"},
    {8, 42, 19, 0x07, "Esc,F10 = CTL-F10  Esc,Fn = ALT-Fn"},
    // Screen 21, command line.
    {21, 32, 1, 0x0C, "   COMMAND LINE   "},
    {21, 1, 3, 0x00, "I"},  // the insert mark, invisible while insert mode is off
    // Screen 22, DIP switches.
    {22, 15, 3, 0x0F, "Press 'S' to set the Dip Switch mask in the NUVA"},
    // Screen 26, log file name.
    {26, 3, 5, 0x0E, "Name of file to save logging data: "},
};

}  // namespace

// Common frame values.
int8_t log_pct_value = 0;
// The field holds the address of this buffer, so a new text is written in place and must fit:
// seven characters and the terminator.
char log_state_txt[8] = "OFF ";
char time_txt[18] = "00/00/00 00:00:00";
// The value starts on the label's four leading blanks, and the percent sign follows them at column
// 6.
scr_field_type fld_log_pct =
    field(0, 2, 1, 0x0E, "    %", 2, 1, 0x07, kFtPDec8, scr_ptr(&log_pct_value));
scr_field_type fld_log_state =
    field(0, 8, 1, 0x0F, "Logging (L):", 21, 1, 0x0F, kFtStr, scr_ptr(log_state_txt));
scr_field_type fld_time = value(0, 61, 1, 0x70, kFtStr, scr_ptr(time_txt));

// Screen 2.
char version_txt[24] = "";
scr_field_type fld_version = value(2, 32, 23, 0x0A, kFtStr, scr_ptr(version_txt));

// Screen 3.
char msg_log_txt[8] = "OFF ";
char msg_level_txt[8] = "LOW   ";
uint32_t msg_total_value = 0;
uint32_t msg_dropped_value = 0;
scr_field_type fld_msg_log =
    field(3, 4, 2, 0x0F, "Msg log : ", 14, 2, 0x07, kFtStr, scr_ptr(msg_log_txt));
scr_field_type fld_msg_total =
    field(3, 31, 2, 0x0B, "Total msgs", 32, 3, 0x0B, kFtPHex32, scr_ptr(&msg_total_value));
scr_field_type fld_msg_dropped =
    field(3, 43, 2, 0x0F, "Msgs dropped", 44, 3, 0x0F, kFtPHex32, scr_ptr(&msg_dropped_value));
scr_field_type fld_msg_level =
    field(3, 60, 2, 0x0F, "Level :", 68, 2, 0x0F, kFtStr, scr_ptr(msg_level_txt));
scr_field_type msg_line_fields[kTextLines] = {};
scr_field_type script_line_fields[kTextLines] = {};
char msg_line_buf[kTextLines][kTextLineChars + 1] = {};
char script_line_buf[kTextLines][kTextLineChars + 1] = {};

bool field_text_lines_built = false;

// Must run before the message or script lines are shown, as their fields are zeroed until then. It
// ties each field to its own buffer and fills that with blanks, so a second call wipes the texts.
void field_build_text_lines() {
  field_text_lines_built = true;
  for (int i = 0; i < kTextLines; ++i) {
    std::memset(msg_line_buf[i], ' ', kTextLineChars);
    msg_line_buf[i][kTextLineChars] = '\0';
    msg_line_fields[i] =
        value(kScrMsgs, 3, static_cast<uint8_t>(4 + i), 0x07, kFtStr, scr_ptr(msg_line_buf[i]));
    std::memset(script_line_buf[i], ' ', kTextLineChars);
    script_line_buf[i][kTextLineChars] = '\0';
    script_line_fields[i] = value(kScrScript, 4, static_cast<uint8_t>(4 + i), 0x07, kFtStr,
                                  scr_ptr(script_line_buf[i]));
  }
}

// Screen 4.
namespace {
// The names of the log kinds, by bit.
constexpr const auto& kLogBitLabels = kLogKindNames;
// A log kind without a name would make log_bit_field read past the table. The list in fld_log_bit
// is written out for bits 0 to 22, so a new kind needs an entry there too, or its field stays
// zeroed.
static_assert(std::size(kLogKindNames) == kLogBits);

scr_field_type log_bit_field(int bit);
}  // namespace

char log_bit_txt[kLogBits][4] = {};
uint32_t log_used_value = 0;
uint32_t log_total_value = 0;
// The plain hex type keeps the mask in the field's data itself, where the pointer types keep an
// address.
scr_field_type fld_log_mask =
    field(4, 3, 5, 0x0E, "Logging Mask: ", 17, 5, 0x07, kFtHex32, 0, nullptr, 99);
// Building these fields also writes "Off" into log_bit_txt. The text survives because that array
// gets its zeros before functions run at start-up, not after.
scr_field_type fld_log_bit[kLogBits] = {
    log_bit_field(0),  log_bit_field(1),  log_bit_field(2),  log_bit_field(3),  log_bit_field(4),
    log_bit_field(5),  log_bit_field(6),  log_bit_field(7),  log_bit_field(8),  log_bit_field(9),
    log_bit_field(10), log_bit_field(11), log_bit_field(12), log_bit_field(13), log_bit_field(14),
    log_bit_field(15), log_bit_field(16), log_bit_field(17), log_bit_field(18), log_bit_field(19),
    log_bit_field(20), log_bit_field(21), log_bit_field(22),
};
// Eight hex digits from column 6 end at column 13; the slash at 14 and the total from 15 follow
// without a gap.
scr_field_type fld_log_used = value(4, 6, 2, 0x0A, kFtPHex32, scr_ptr(&log_used_value));
scr_field_type fld_log_total =
    field(4, 14, 2, 0x0A, "/", 15, 2, 0x0A, kFtPHex32, scr_ptr(&log_total_value));

namespace {
scr_field_type log_bit_field(int bit) {
  std::memcpy(log_bit_txt[bit], "Off", 4);
  // Bits 0 to 15 go on the left in rows 7 to 22, the last row above the bottom line. Bits from 16
  // go on the right, so bit 22 is in row 7 + 6 = 13. The state stands four columns left of the
  // name.
  const bool low = bit < 16;
  const auto row = static_cast<uint8_t>(7 + (low ? bit : bit - 16));
  return field(4, low ? 9 : 48, row, 0x0F, kLogBitLabels[bit], low ? 5 : 44, row, 0x02, kFtStr,
               scr_ptr(log_bit_txt[bit]), nullptr, static_cast<uint16_t>(bit));
}
}  // namespace

// Screen 8.
scr_field_type fld_ta_options =
    field(8, 2, 22, 0x1B, "TA Options: ", 14, 22, 0x0B, kFtHex32, 0, nullptr, 0, kFlReadOnly);

// Screen 21.
char cmd_display_txt[6] = "     ";
char cmd_line_txt[74] = "";
scr_field_type fld_cmd_display =
    field(21, 1, 2, 0x0F, "Cmd display :", 15, 2, 0x0F, kFtStr, scr_ptr(cmd_display_txt));
// The text starts at column 2 of row 3, right after the insert mark at column 1; its 73 characters
// at most reach column 74, inside the frame.
scr_field_type fld_cmd_line = field(21, 24, 2, 0x03, "Type HELP for a list of commands", 2, 3, 0x0B,
                                    kFtStr, scr_ptr(cmd_line_txt));

// Screen 26.
char log_name_txt[13] = "mobile.log  ";
// The two trailing blanks of the name are part of its width. The edit and field_text_store both
// keep the length, here 12, so without them no name over ten characters could be entered.
scr_field_type fld_log_name =
    field(26, 0, 0, 0, nullptr, 3, 7, 0x07, kFtText, scr_ptr(log_name_txt), field_text_store);

// Serves as the action of a free-text field; other operations and null pointers are ignored with
// 0.
int field_text_store(int op, scr_field_type* field, uintptr_t arg) {
  // An accepted text edit gives a pointer to the edit buffer; the field keeps
  // its length.
  if (op != kScrOpChanged || field == nullptr || field->data == 0 || arg == 0) return 0;
  char* text = reinterpret_cast<char*>(field->data);
  const char* edited = reinterpret_cast<const char*>(arg);
  // The old length is the field's width and does not change: in twelve cells "A" becomes A and
  // eleven blanks, and a longer text is cut. The terminator stays in place, since i remains below
  // n, and an empty field stays empty.
  const size_t n = std::strlen(text);
  const size_t m = std::strlen(edited);
  for (size_t i = 0; i < n; ++i) text[i] = i < m ? edited[i] : ' ';
  return 0;
}

// The table has static storage, so the caller must not free it, and n must not be null.
const scr_static_type* field_frame_statics(size_t* n) {
  *n = kFrame.size();
  return kFrame.data();
}

const scr_static_type* field_screen_statics(size_t* n) {
  *n = sizeof kScreens / sizeof kScreens[0];
  return kScreens;
}
