/*
 * Holds the word tables of the command language and the searches over them. For each unquoted word
 * the lexer tries the commands first, then a fixed series of keyword tables, then the NV items and
 * last kw_parm; a word found in none of them becomes a string token. The searches run from the
 * first row, ignore ASCII case, and return a row number or -1. Commands and NV items are passed on
 * by row, keywords by the value stored in their row.
 */
#include "script/parse_tables.h"

#include "nv/nv_items.h"

// clang-format off
// name, token, usage (first HELP line), help (second HELP line); HELP lists
// the commands in this order, and the lexer gives a command's index here.
const cmd_type cmd_tab[kCmdCount] = {
    {"PAUSE", 275, "PAUSE", "    Halts scripting until any key hit"},
    {"WAIT", 274, "WAIT seconds", "    Halts scripting for specified time"},
    {"NV_READ", 276, "NV_READ item [modifiers]", "    Requests the specified NV item"},
    {"NV_WRITE", 277, "NV_WRITE item { parameters }", "    Write NV item,  using parameters"},
    {"PRINT", 272, "PRINT text", "    Print text on script screen"},
    {"MODE", 273, "MODE OFFLINE-A|OFFLINE-D|RESET", "    Request mode change"},
    {"PEEK", 270, "PEEK byte|word|dword|nv_byte|nv_word|nv_dword|voc addr length", "    Request specified memory"},
    {"POKE", 271, "POKE byte|word|dword|nv_byte|nv_word|nv_dword|voc addr value", "    Store value to addr"},
    {"RUN", 278, "RUN scriptfile", "    Take commands from scriptfile. May be nested 5 deep"},
    {"INP", 279, "INP byte|word port", "    Input type from port"},
    {"OUTP", 280, "OUTP byte|word port value", "    Output value to port"},
    {"OPENLOG", 281, "OPENLOG logfilename", "    Open logfilename and begin logging to it"},
    {"CLOSELOG", 282, "CLOSELOG", "    Close the logfile"},
    {"APPEND_LOG", 283, "APPEND_LOG logfilename", "    Just like OPENLOG, but in append mode"},
    {"KEY", 285, "KEY key", "    Send the specified keypress to the phone"},
    {"KEY_HOLD", 286, "KEY_HOLD key", "    Send the specified keypress, held, to the phone"},
    {"HS_LOCK", 284, "HS_LOCK lock_cmd", "    Lock (L) or Unlock (U) the handset keypad"},
    {"DIAL", 287, "DIAL string srv_opt -- Originate a call to given phone number", "srv_opt: V,V96(96A&96 voice),M(Old 8k),M13,M8(New 8&13k markov),LB,LB13"},
    {"DIAL_END", 312, "DIAL_END", "    End the phone call (any call that is up)"},
    {"HELP", 289, "HELP [topic]", "    Request help on topic,  or all commands"},
    {"SER_RESET", 288, "SER_RESET", "    Restart the SER counters"},
    {"SER_REPORT", 290, "SER_REPORT", "   Report the SER counts, but do not reset them"},
    {"DIPSW", 291, "DIPSW value", "   Set software dipswitches to value"},
    {"CARRIER", 292, "CARRIER on|off", "    Turn the carrier on or off"},
    {"LOAD-SYNTH", 294, "LOAD-SYNTH channel", "    Tune the synthesizer to a given channel"},
    {"SET-ATTN", 293, "SET-ATTN val", "    Set analog power control to given value"},
    {"RXMUTE", 295, "RXMUTE on|off", "    Mute or unmute the receiver audio signal"},
    {"TXMUTE", 296, "TXMUTE on|off", "    Mute or unmute the transmit audio signal"},
    {"ST", 297, "ST on|off", "    Start or stop transmission of signalling tone"},
    {"SATON", 298, "SATON value", "    Tx SAT. Value may be 5970, 6000, 6030"},
    {"SATOFF", 299, "SATOFF ", "    Disable SAT transmit"},
    {"DTMF", 300, "DTMF digit", "    Activate DTMF generator with digit: 1-9,0,*,#"},
    {"COMP", 301, "COMP on|off", "    Turn the compander on or off"},
    {"RSSI", 302, "RSSI", "    Return the current RSSI measurement"},
    {"RCVS1", 304, "RCVS1", "   Return the msgs cnt on Analog Control Channel"},
    {"WSTS", 305, "WSTS", "   Return the word syncs cnt on Analog Control channel"},
    {"CDATA", 307, "CDATA 1 2 3 4 5 6", " 6 bytes of data to transmit on rev ctrl chn msg "},
    {"TERMINATE", 306, "TERMINATE", "   Stop RCVS1 or WSTS and report cnts"},
    {"ERR_GET", 303, "ERR_GET", "    Get all the errors in the nv memory"},
    {"ERR_CLR", 308, "ERR_CLR", "    Clear one error or all the errors in the nv mem"},
    {"PCM_LB", 309, "PCM_LB ON|OFF", "    Vocoder PCM Loop Back"},
    {"PKT_LB", 310, "PKT_LB ON|OFF", "    Vocoder Packet Loop Back"},
    {"BEEP", 311, "BEEP", "    Make a noise"},
    {"PARM_GET", 313, "PARM_GET MUX1|PAGE|ACCESS|LAYER2|MUX2|ALL", "    Request specified params"},
    {"PARM_SET", 314, "PARM_SET parm_id value", "    Set param. parm_id == -1 clears all params"},
    {"CLS", 315, "CLS", "    Clear the screen"},
    {"MULTI_ADDR", 316, "MULTI_ADDR value", "   Address of mobile to talk to: 1-254 (multi-drop)"},
    {"MULTI_ADDR_SEARCH", 317, "MULTI_ADDR_SEARCH", "   Search for valid address of mobile to talk to"},
    {"GET_SCREEN", 318, "GET_SCREEN", "   Get the current screen configuration from the phone"},
    {"SEQ_NUMS", 319, "SEQ_NUMS", "   Request to send packets with sequence numbers in them"},
    {"SLEEP", 320, "SLEEP ON|OFF", "   Request to tell the portable to sleep or not sleep"},
    {"LOGMASK", 321, "LOGMASK value", "   Sets a new logmask in the KV."},
    {"LOGGING", 322, "LOGGING ON|OFF", "   Turns on or off logging (sends logmask to phone)"},
    {"TIMESTAMP", 323, "TIMESTAMP", "   Requests a time stamp from the phone"},
    {"SPC", 324, "SPC code_string", "   Send Service Prog. Code to the phone (6 digits)"},
    {"PHONE_STATE", 325, "PHONE_STATE", "   Requests the current phone state and event count"},
    {"PILOT_SETS", 326, "PILOT_SETS", "   Requests the current sets of pilot PNs and strengths"},
    {"TO_DATA_MODE", 327, "TO_DATA_MODE", "   Commands the phone to change from Diag to Data mode"},
};

namespace {

// name, value
constexpr kw_type kw_pk_rows[] = {
    {"BYTE", 0}, {"WORD", 1}, {"DWORD", 2}, {"NV_BYTE", 3},
    {"NV_WORD", 4}, {"NV_DWORD", 5}, {"VOC", 6},
};
// Tried right after the commands and kw_pk, so a name added here hides the same name in the tables
// tried later.
constexpr kw_type kw_mode_rows[] = {
    {"OFFLINE-A", 0}, {"OFFLINE-D", 1}, {"RESET", 2},
};
// A value of 0 is an ordinary result here; a missing word shows as a row of -1, not as a value.
constexpr kw_type kw_test_rows[] = {
    {"TEST1", 0},
};
// The values have gaps, so a row number cannot replace them: POUND is row 12 with the value 35.
// Commands are tried before keys, so a key spelled like a command would never be found. RSSI is a
// command, and the key row here is RSSI_KEY.
constexpr kw_type kw_key_rows[] = {
    {"NONE", 0}, {"ON_HOOK", 1}, {"OFF_HOOK", 2}, {"RING_VOL_0", 3},
    {"RING_VOL_1", 4}, {"RING_VOL_2", 5}, {"EAR_UP", 6}, {"EAR_UP_END", 7},
    {"EAR_DOWN", 8}, {"PF1", 9}, {"PF2", 10}, {"MSG", 11},
    {"POUND", 35}, {"STAR", 42}, {"ZERO", 48}, {"ONE", 49},
    {"TWO", 50}, {"THREE", 51}, {"FOUR", 52}, {"FIVE", 53},
    {"SIX", 54}, {"SEVEN", 55}, {"EIGHT", 56}, {"NINE", 57},
    {"SEND", 80}, {"END", 81}, {"CLR", 82}, {"STO", 83},
    {"UP", 84}, {"DOWN", 85}, {"MUTE", 86}, {"RCL", 87},
    {"SD1", 88}, {"SD2", 89}, {"SD3", 90}, {"MENU", 91},
    {"ALPHA", 92}, {"DEC_POUND", 93}, {"DEC_STAR", 94}, {"DEC_0", 95},
    {"DEC_1", 96}, {"DEC_2", 97}, {"DEC_3", 98}, {"DEC_4", 99},
    {"DEC_5", 100}, {"DEC_6", 101}, {"DEC_7", 102}, {"DEC_8", 103},
    {"DEC_9", 104}, {"DEC_A", 105}, {"DEC_B", 106}, {"DEC_D", 107},
    {"PWR_ON", 109}, {"PWR_OFF", 110}, {"PWR", 111}, {"INFO", 112},
    {"FREE", 113}, {"PHONE", 114}, {"IGN_OFF", 115}, {"IGN_ON", 116},
    {"TMR_ON", 117}, {"TMR_OFF", 118}, {"BAD_BATT", 119}, {"EXT_PWR_ON", 120},
    {"EXT_PWR_OFF", 121}, {"REDIAL", 122}, {"RSSI_KEY", 123}, {"RELEASE", 255},
};
// The lexer does not look at the command in front of a word, so a bare L or U gets the lock token
// anywhere in a line. Inside quotes it stays a string, because quoted text is not looked up.
constexpr kw_type kw_hs_lock_rows[] = {
    {"L", 0}, {"U", 1},
};
// Names that begin alike, such as m, m8 and m13, can stand in any order, because kw_equal accepts
// whole words only. The values do not follow the rows, and 6 is not used.
constexpr kw_type kw_option_rows[] = {
    {"v", 5}, {"lb", 2}, {"m", 3}, {"d", 4},
    {"v96", 1}, {"m13", 7}, {"m8", 8}, {"lb13", 9},
};
// MUTE is also a row of kw_key, which the lexer tries earlier, so that word arrives as a key name
// with the value 86.
constexpr kw_type kw_mute_ini_rows[] = {
    {"norm", 0}, {"mute", 1}, {"spkr", 2},
};
// Tried last, after the NV items, so an NV item with one of these names would be found instead.
constexpr kw_type kw_parm_rows[] = {
    {"mux1", 0}, {"page", 1}, {"access", 2}, {"layer2", 3},
    {"mux2", 4}, {"all", 5},
};
// The lexer does not search this table, so a row added here changes no token.
constexpr kw_type kw_extport_rows[] = {
    {"HDLC", 0}, {"BAUD96", 1}, {"BAUD192", 2}, {"BAUD384", 3},
};

}  // namespace
// clang-format on

const std::span<const kw_type> kw_pk = kw_pk_rows;
// Each span takes its length from its array, so a new row is searched with no count to update. The
// arrays have static storage, so the spans stay valid for the whole run.
const std::span<const kw_type> kw_mode = kw_mode_rows;
const std::span<const kw_type> kw_test = kw_test_rows;
const std::span<const kw_type> kw_key = kw_key_rows;
const std::span<const kw_type> kw_hs_lock = kw_hs_lock_rows;
const std::span<const kw_type> kw_option = kw_option_rows;
const std::span<const kw_type> kw_mute_ini = kw_mute_ini_rows;
const std::span<const kw_type> kw_parm = kw_parm_rows;
const std::span<const kw_type> kw_extport = kw_extport_rows;

namespace {

// Converts only a to z. Other bytes, including those above 127, pass unchanged, and the result
// does not depend on the locale.
char kw_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool kw_equal(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (kw_upper(*a) != kw_upper(*b)) return false;
  }
  // The loop stops at the end of the shorter word, so equality needs both to end there: "lb"
  // against "lb13" compares the terminator with '1' and fails.
  return *a == *b;
}

// The row returned becomes yylval in the lexer and indexes cmd_tab, so moving a command changes
// its number as well as its place in HELP.
int lookup_cmd(const char* word) {
  for (size_t i = 0; i < kCmdCount; ++i) {
    if (kw_equal(word, cmd_tab[i].name)) return static_cast<int>(i);
  }
  return -1;
}

// The way back from a token to its row needs a search, because the two do not run in step: PAUSE
// is row 0 with token 275, PRINT row 4 with token 272.
int lookup_cmd_tok(int token) {
  for (size_t i = 0; i < kCmdCount; ++i) {
    if (cmd_tab[i].token == token) return static_cast<int>(i);
  }
  return -1;
}

// Returns the row, not the value; the caller reads the value from the table. In kw_option, "m13"
// gives row 5, whose value is 7. An empty table gives -1.
int lookup_kwd(const char* word, std::span<const kw_type> table) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (kw_equal(word, table[i].name)) return static_cast<int>(i);
  }
  return -1;
}

size_t kw_nv_count() { return nv_item_count; }

// Returns null for a row past the end and also for a row whose name is null, so the result needs a
// check before it is used as text.
const char* kw_nv_name(size_t row) { return row < kw_nv_count() ? nv_items[row].name : nullptr; }
// The 0 for a row past the end looks the same as a stored 0, so check the row against kw_nv_count
// where the difference matters. kw_nv_nargs works the same way.
uint16_t kw_nv_code(size_t row) { return row < kw_nv_count() ? nv_items[row].code : 0; }
uint8_t kw_nv_nargs(size_t row) { return row < kw_nv_count() ? nv_items[row].nargs : 0; }

// Gives the row in nv_items, not the item's code; kw_nv_code turns the one into the other.
int lookup_nv(const char* word) {
  const size_t count = kw_nv_count();
  for (size_t i = 0; i < count; ++i) {
    // The null test must come first, because kw_equal reads through both pointers at once.
    if (nv_items[i].name != nullptr && kw_equal(word, nv_items[i].name)) return static_cast<int>(i);
  }
  return -1;
}
