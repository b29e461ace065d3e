// The counter names PARM_GET prints, padded with blanks as shown.
#include "script/kv_parm.h"

// Tells which MUX categories have a reverse count and holds the names printed beside the counters.
// Both the tests and the tables use the same 0-based index, so index 8 here is the bit error
// category and index 9 the erasures, the two without a reverse count. Within a table the names are
// padded to one width, which keeps the numbers printed after them in straight columns.
bool mux1_rev_counts(int i) { return i != 8 && i != 9; }
// False for index 25 alone, the frames of insufficient quality.
bool mux2_rev_counts(int i) { return i != kMux2Cats - 1; }

// Each name is 31 characters wide; a longer one would push its counts out of line with the rest.
const char* const parm_mux1_names[kMux1Cats] = {
    "9600, primary only             ", "9600, d&b rate 1/2 + sig       ",
    "9600, d&b rate 1/4 + sig       ", "9600, d&b rate 1/8 + sig       ",
    "9600, b&b sig only             ", "4800, primary only             ",
    "2400, primary only             ", "1200, primary or null          ",
    "9600, with bit errs            ", "Erasures                       ",
    "9600, d&b rate 1/2 p+s         ", "9600, d&b rate 1/4 p+s         ",
    "9600, d&b rate 1/8 p+s         ", "9600, b&b secondary only       ",
};
// Padded to 26 characters, the full length of the Paging Chn entry.
const char* const parm_page_names[kPageCounters] = {
    "Attempted messages        ", "Rx'd w/ bad CRC           ", "Rx'd addressed to mob     ",
    "Num of Paging Chn 1/2 frms", "Num of 1/2 frms w/ msgs   ", "Num of times page chn lst ",
    "Num of idle handoffs      ",
};
// "Probe Tx > 1" means sent two or more times, so the five probe entries run from two to six or
// more.
const char* const parm_acc_names[kAccCounters] = {
    "Acc Chn req msgs       ", "Acc Chn rsp msgs       ", "Probe Tx > 1           ",
    "Probe Tx > 2           ", "Probe Tx > 3           ", "Probe Tx > 4           ",
    "Probe Tx > 5           ", "Num of failed attempts ",
};
// Padded to 23 characters. The first three entries are thresholds on the same thing, so their
// order matters.
const char* const parm_l2_names[kLayer2Counters] = {
    "RTC Tx needing ack > 0 ", "RTC Tx needing ack > 1 ", "RTC Tx needing ack > 2 ",
    "N1m timeout expired    ", "RTC Tx no ack needed   ",
};
// Padded to 46 characters, one more than category 10 needs: category 1 has 39 characters of text
// and 7 blanks.
const char* const parm_mux2_names[kMux2Cats] = {
    "(1) 14400, primary or null traffic only       ",
    "(2) 14400, d&b rate 1/2 primary + signaling   ",
    "(3) 14400, d&b rate 1/4 primary + signaling   ",
    "(4) 14400, d&b rate 1/8 primary + signaling   ",
    "(5) 14400, b&b signaling only                 ",
    "(6) 14400, d&b rate 1/2 primary + secondary   ",
    "(7) 14400, d&b rate 1/4 primary + secondary   ",
    "(8) 14400, d&b rate 1/8 primary + secondary   ",
    "(9) 14400, b&b secondary only                 ",
    "(10) 14400, d&b rate 1/8 pri, sec + signaling ",
    "(11) 7200, primary or null traffic only       ",
    "(12) 7200, d&b rate 1/4 primary + signaling   ",
    "(13) 7200, d&b rate 1/8 primary + signaling   ",
    "(14) 7200, b&b signaling only                 ",
    "(15) 7200, d&b rate 1/4 primary + secondary   ",
    "(16) 7200, d&b rate 1/8 primary + secondary   ",
    "(17) 7200, b&b secondary only                 ",
    "(18) 7200, d&b rate 1/8 pri, sec + signaling  ",
    "(19) 3600, primary or null traffic only       ",
    "(20) 3600, d&b rate 1/8 primary + signaling   ",
    "(21) 3600, b&b signaling only                 ",
    "(22) 3600, d&b rate 1/8 primary + secondary   ",
    "(23) 3600, b&b secondary only                 ",
    "(24) 1800, primary or null traffic only       ",
    "(25) 1800, b&b secondary only                 ",
    "(26) Frame with insufficient frame quality    ",
};
