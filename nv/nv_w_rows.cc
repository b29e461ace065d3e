#include "nv/nv_w_rows.h"

#include <iterator>

#include "nv/nv_items.h"
#include "nv/nv_w.h"

namespace {

constexpr uint32_t any = 0xFFFFFFFF;
constexpr const char* range = "Parameter out of range.";
constexpr const char* wrong = "Wrong parameter type.";
constexpr const char* sid = "Specified SID out of range (15 bit value).";
constexpr const char* chan10 = "Specified channel out of range (10 bit value).";

// Items without NAM: fields from data byte 0.
constexpr wr_field f_u8_0[] = {{0, 1, any, nullptr}};
constexpr wr_field f_u16_0[] = {{0, 2, any, nullptr}};
constexpr wr_field f_u32_0[] = {{0, 4, any, nullptr}};
constexpr wr_field f_slot[] = {{0, 1, 7, range}};
constexpr wr_field f_pn_mask[] = {{0, 1, 1, wrong}};
constexpr wr_field f_nxtreg[] = {{0, 4, (1u << 21) - 1, range}};
constexpr wr_field f_sid0[] = {{0, 2, 32767, sid}};
constexpr wr_field f_locaid[] = {{0, 2, 4095, range}};
constexpr wr_field f_zone[] = {{0, 2, 4095, range}, {2, 2, 32767, sid}, {4, 2, any, nullptr}};
constexpr wr_field f_sidnid[] = {{0, 2, 32767, sid}, {2, 2, any, nullptr}};
constexpr wr_field f_dist[] = {
    {0, 4, (1u << 22) - 1, range}, {4, 4, (1u << 23) - 1, range}, {8, 2, 2047, range}};
constexpr wr_field f_stack_idx[] = {
    {0, 1, any, nullptr}, {1, 1, any, nullptr}, {2, 1, any, nullptr}, {3, 1, any, nullptr},
    {4, 1, any, nullptr}, {5, 1, any, nullptr}, {6, 1, any, nullptr}, {7, 1, any, nullptr},
    {8, 1, any, nullptr}, {9, 1, any, nullptr}};
constexpr wr_field f_page_set[] = {{0, 1, any, nullptr}, {1, 1, 10, range}};
constexpr wr_field f_two_u8[] = {{0, 1, any, nullptr}, {1, 1, any, nullptr}};
constexpr wr_field f_reason[] = {{0, 1, any, nullptr}, {1, 1, 15, wrong}};
constexpr wr_field f_alarms[] = {{0, 1, any, nullptr}, {1, 4, any, nullptr}};

// Items per NAM: fields after the NAM in byte 0.
constexpr wr_field f_n_u8[] = {{1, 1, any, nullptr}};
constexpr wr_field f_n_u16[] = {{1, 2, any, nullptr}};
constexpr wr_field f_n_u32[] = {{1, 4, any, nullptr}};
constexpr wr_field f_n_minid[] = {{1, 1, 1, range}};
constexpr wr_field f_n_chan[] = {{1, 2, 2047, "Invalid channel"}};
constexpr wr_field f_n_sid[] = {{1, 2, 32767, sid}};
constexpr wr_field f_n_chans[] = {{1, 2, 1023, chan10}, {3, 2, 1023, chan10}};
constexpr wr_field f_n_sids6[] = {{1, 2, 32767, sid}, {3, 2, 32767, sid}, {5, 2, 32767, sid},
                                  {7, 2, 32767, sid}, {9, 2, 32767, sid}, {11, 2, 32767, sid}};
constexpr wr_field f_n_u64[] = {{5, 4, any, nullptr}, {1, 4, any, nullptr}};  // high half first
constexpr wr_field f_n_2u16[] = {{1, 2, any, nullptr}, {3, 2, any, nullptr}};
constexpr wr_field f_n_accolc[] = {{1, 1, 15, range}, {2, 1, 15, range}};

// clang-format off
constexpr wr_row wr_rows[] = {
    {0, wk::fields, f_u32_0, std::size(f_u32_0)},
    {1, wk::low16},
    {2, wk::fields, f_u8_0, std::size(f_u8_0)},
    {3, wk::fields, f_u8_0, std::size(f_u8_0)},
    {4, wk::fields, f_u8_0, std::size(f_u8_0)},
    {5, wk::fields, f_slot, std::size(f_slot)},
    {6, wk::fields, f_u8_0, std::size(f_u8_0)},
    {7, wk::fields, f_u16_0, std::size(f_u16_0)},
    {8, wk::fields, f_u8_0, std::size(f_u8_0)},
    {9, wk::fields, f_u16_0, std::size(f_u16_0)},
    {10, wk::pref, nullptr, 0, "Invalid choice for Preferred mode"},
    {11, wk::pref, nullptr, 0, "Invalid choice for CDMA preferred serving system"},
    {12, wk::pref, nullptr, 0, "Invalid choice for ANALOG preferred serving system"},
    {13, wk::fields, f_n_sids6, std::size(f_n_sids6)},
    {14, wk::fields, f_n_sids6, std::size(f_n_sids6)},
    {15, wk::fields, f_n_sids6, std::size(f_n_sids6)},
    {16, wk::fields, f_n_sids6, std::size(f_n_sids6)},
    {17, wk::fields, f_n_chan, std::size(f_n_chan)},
    {18, wk::fields, f_n_sid, std::size(f_n_sid)},
    {19, wk::pref, nullptr, 0, "Invalid choice for ANALOG registration type"},
    {20, wk::fields, f_n_chans, std::size(f_n_chans)},
    {21, wk::fields, f_n_chans, std::size(f_n_chans)},
    {22, wk::fields, f_n_chans, std::size(f_n_chans)},
    {23, wk::fields, f_n_chans, std::size(f_n_chans)},
    {24, wk::fields, f_n_u16, std::size(f_n_u16)},
    {25, wk::fields, f_n_u64, std::size(f_n_u64)},
    {26, wk::fields, f_n_u16, std::size(f_n_u16)},
    {27, wk::fields, f_n_u64, std::size(f_n_u64)},
    {28, wk::fields, f_n_u16, std::size(f_n_u16)},
    {29, wk::fields, f_n_u64, std::size(f_n_u64)},
    {30, wk::fields, f_n_u16, std::size(f_n_u16)},
    {31, wk::fields, f_n_u8, std::size(f_n_u8)},
    {32, wk::min1},
    {33, wk::min2},
    {34, wk::word_flags, nullptr, 0, "TRUE", nullptr, 2},
    {35, wk::word_flags, nullptr, 0, "TRUE", nullptr, 2},
    {36, wk::word_flags, nullptr, 0, "TRUE", nullptr, 2},
    {37, wk::fields, f_n_accolc, std::size(f_n_accolc)},
    {38, wk::sid_nid},
    {39, wk::fields, f_n_2u16, std::size(f_n_2u16)},
    {40, wk::nam_only},
    {41, wk::fields, f_n_minid, std::size(f_n_minid)},
    {42, wk::word_flags, nullptr, 0, "TRUE", nullptr, 1},
    {43, wk::name_text},
    {44, wk::fields, f_nxtreg, std::size(f_nxtreg)},
    {45, wk::fields, f_sid0, std::size(f_sid0)},
    {46, wk::fields, f_locaid, std::size(f_locaid)},
    {47, wk::word_flags, nullptr, 0, "TRUE", nullptr, 1},
    {48, wk::fields, f_zone, std::size(f_zone)},
    {49, wk::fields, f_sidnid, std::size(f_sidnid)},
    {50, wk::fields, f_dist, std::size(f_dist)},
    {51, wk::fields, f_n_chans, std::size(f_n_chans)},
    {52, wk::fields, f_n_u32, std::size(f_n_u32)},
    {53, wk::fields, f_n_u32, std::size(f_n_u32)},
    {54, wk::fields, f_n_u32, std::size(f_n_u32)},
    {55, wk::fields, f_n_u32, std::size(f_n_u32)},
    {56, wk::fields, f_u32_0, std::size(f_u32_0)},
    {57, wk::speed_dial},
    {58, wk::stack},
    {59, wk::fields, f_stack_idx, std::size(f_stack_idx)},
    {60, wk::fields, f_page_set, std::size(f_page_set)},
    {61, wk::page_msg},
    {62, wk::fields, f_u8_0, std::size(f_u8_0)},
    {63, wk::fields, f_u8_0, std::size(f_u8_0)},
    {64, wk::fields, f_u8_0, std::size(f_u8_0)},
    {65, wk::fields, f_u8_0, std::size(f_u8_0)},
    {66, wk::word_flags, nullptr, 0, "ON", nullptr, 1},
    {67, wk::word_flags, nullptr, 0, "ON", nullptr, 1},
    {68, wk::word_flags, nullptr, 0, "ON", nullptr, 1},
    {69, wk::word_flags, nullptr, 0, "ON", nullptr, 1},
    {70, wk::word_flags, nullptr, 0, "ON", nullptr, 1},
    {71, wk::name_text},
    {72, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {73, wk::fields, f_u8_0, std::size(f_u8_0)},
    {74, wk::fields, f_two_u8, std::size(f_two_u8)},
    {75, wk::fields, f_two_u8, std::size(f_two_u8)},
    {76, wk::word_flags, nullptr, 0, "ON", nullptr, 1},
    {77, wk::backlight},
    {78, wk::word_flags, nullptr, 0, "ON", nullptr, 1},
    {79, wk::fields, f_reason, std::size(f_reason)},
    {80, wk::fields, f_reason, std::size(f_reason)},
    {81, wk::word_flags, nullptr, 0, "ON", nullptr, 1},
    {82, wk::digits, nullptr, 0, "4 digits string expected", "Wrong type of lock code...0 to 9 only", 4},
    {83, wk::word_flags, nullptr, 0, "ON", nullptr, 1},
    {84, wk::fields, f_u16_0, std::size(f_u16_0)},
    {85, wk::digits, nullptr, 0, "6 digits string expected", "Wrong type of security code...0 to 9 only", 6},
    {86, wk::word_flags, nullptr, 0, "ON", nullptr, 1},
    {87, wk::err_log},
    {88, wk::fields, f_u32_0, std::size(f_u32_0)},
    {89, wk::file_table, nullptr, 0, nullptr, nullptr, 32, nv_file_u8},
    {90, wk::min_max, nullptr, 0, "Wrong number/type of arguments", nullptr, 2},
    {91, wk::min_max, nullptr, 0, "Wrong number/type of arguments", nullptr, 8},
    {92, wk::file_table, nullptr, 0, nullptr, nullptr, 64, nv_file_u8},
    {93, wk::io_mode},
    {94, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {95, wk::min_max, nullptr, 0, "Wrong number/type of arguments", nullptr, 2},
    {96, wk::file_table, nullptr, 0, nullptr, nullptr, 32, nv_file_u8},
    {97, wk::file_table, nullptr, 0, nullptr, nullptr, 32, nv_file_u8},
    {98, wk::file_table, nullptr, 0, nullptr, nullptr, 128, nv_file_u8},
    {99, wk::file_table, nullptr, 0, nullptr, nullptr, 128, nv_file_u8},
    {100, wk::file_table, nullptr, 0, nullptr, nullptr, 128, nv_file_u8},
    {101, wk::file_table, nullptr, 0, nullptr, nullptr, 128, nv_file_u8},
    {102, wk::file_table, nullptr, 0, nullptr, nullptr, 128, nv_file_u8},
    {103, wk::file_table, nullptr, 0, nullptr, nullptr, 64, nv_file_u8},
    {104, wk::fields, f_u8_0, std::size(f_u8_0)},
    {105, wk::fields, f_u8_0, std::size(f_u8_0)},
    {106, wk::fields, f_u16_0, std::size(f_u16_0)},
    {107, wk::fields, f_u16_0, std::size(f_u16_0)},
    {108, wk::fields, f_u16_0, std::size(f_u16_0)},
    {109, wk::fields, f_u8_0, std::size(f_u8_0)},
    {110, wk::fields, f_u8_0, std::size(f_u8_0)},
    {111, wk::fields, f_u16_0, std::size(f_u16_0)},
    {112, wk::fields, f_u8_0, std::size(f_u8_0)},
    {113, wk::mute_ini},
    {114, wk::file_table, nullptr, 0, nullptr, nullptr, 100, nv_file_u8},
    {115, wk::fields, f_u8_0, std::size(f_u8_0)},
    {116, wk::fields, f_u8_0, std::size(f_u8_0)},
    {117, wk::fields, f_u8_0, std::size(f_u8_0)},
    {118, wk::kv_addr},
    {119, wk::fields, f_pn_mask, std::size(f_pn_mask)},
    {120, wk::fields, f_u8_0, std::size(f_u8_0)},
    {121, wk::file_table, nullptr, 0, nullptr, nullptr, 16, nv_file_u8},
    {122, wk::file_table, nullptr, 0, nullptr, nullptr, 16, nv_file_s8},
    {123, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {124, wk::file_table, nullptr, 0, nullptr, nullptr, 16, nv_file_u8},
    {125, wk::file_table, nullptr, 0, nullptr, nullptr, 16, nv_file_u8},
    {126, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {127, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {128, wk::file_table, nullptr, 0, nullptr, nullptr, 16, nv_file_u8},
    {129, wk::file_table, nullptr, 0, nullptr, nullptr, 16, nv_file_s8},
    {130, wk::file_table, nullptr, 0, nullptr, nullptr, 16, nv_file_s8},
    {131, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {132, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u16},
    {133, wk::file_table, nullptr, 0, nullptr, nullptr, 36, nv_file_u8},
    {134, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {135, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {136, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_u8},
    {137, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {138, wk::file_table, nullptr, 0, nullptr, nullptr, 16, nv_file_s8},
    {139, wk::file_table, nullptr, 0, nullptr, nullptr, 16, nv_file_u8},
    {140, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_u8},
    {141, wk::min_max, nullptr, 0, "Wrong number/type of arguments", nullptr, 2},
    {142, wk::min_max, nullptr, 0, "Wrong number of arguments", nullptr, 2},
    {143, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {144, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {145, wk::fields, f_u8_0, std::size(f_u8_0)},
    {146, wk::file_table, nullptr, 0, nullptr, nullptr, 16, nv_file_s8},
    {147, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {148, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {149, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {150, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {151, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {152, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {153, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {154, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {155, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {156, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {157, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {158, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {159, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u16},
    {160, wk::fields, f_u32_0, std::size(f_u32_0)},
    {161, wk::fields, f_u8_0, std::size(f_u8_0)},
    {162, wk::fields, f_u8_0, std::size(f_u8_0)},
    {163, wk::fields, f_u8_0, std::size(f_u8_0)},
    {164, wk::fields, f_u8_0, std::size(f_u8_0)},
    {165, wk::fields, f_u8_0, std::size(f_u8_0)},
    {166, wk::num_or_t},
    {167, wk::fields, f_u8_0, std::size(f_u8_0)},
    {168, wk::fields, f_n_u32, std::size(f_n_u32)},
    {169, wk::fields, f_n_u32, std::size(f_n_u32)},
    {170, wk::fields, f_u32_0, std::size(f_u32_0)},
    {171, wk::num_or_t},
    {172, wk::fields, f_u8_0, std::size(f_u8_0)},
    {173, wk::fields, f_u8_0, std::size(f_u8_0)},
    {174, wk::refused},
    {175, wk::refused},
    {176, wk::mcc},
    {177, wk::mnc},
    {178, wk::digits, nullptr, 0, "10 digit string expected", "Bad digit in dir number...0 to 9 only", 10, 0, true},
    {179, wk::fields, f_u8_0, std::size(f_u8_0)},
    {180, wk::refused},
    {181, wk::refused},
    {182, wk::refused},
    {183, wk::refused},
    {184, wk::digits, nullptr, 0, "6 digit string expected", "Bad digit in FSC number...0 to 9 only", 6, 0, true},
    {185, wk::fields, f_alarms, std::size(f_alarms)},
    {186, wk::fields, f_u16_0, std::size(f_u16_0)},
    {187, wk::digits, nullptr, 0, "4 digit string expected", "Bad digit in ISD STD Passwd...0 to 9 only", 4, 0, true},
    {188, wk::fields, f_u8_0, std::size(f_u8_0)},
    {189, wk::fields, f_u16_0, std::size(f_u16_0)},
    {190, wk::min_max, nullptr, 0, "Wrong number of arguments", nullptr, 2},
    {191, wk::fields, f_u32_0, std::size(f_u32_0)},
    {192, wk::fields, f_u32_0, std::size(f_u32_0)},
    {193, wk::fields, f_u32_0, std::size(f_u32_0)},
    {194, wk::min_max, nullptr, 0, "Wrong number/type of arguments", nullptr, 2},
    {195, wk::fields, f_u32_0, std::size(f_u32_0)},
    {196, wk::fields, f_u32_0, std::size(f_u32_0)},
    {197, wk::digits, nullptr, 0, "5 character string expected", "Bad digit in WDC... alphanumeric only", 5, 1, true},
    {198, wk::fields, f_u32_0, std::size(f_u32_0)},
    {199, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {200, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {201, wk::num_or_file, nullptr, 0, nullptr, nullptr, 1, nv_file_u8},
    {202, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {203, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {204, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {205, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {206, wk::file_table, nullptr, 0, nullptr, nullptr, 8, nv_file_s8},
    {207, wk::fields, f_u8_0, std::size(f_u8_0)},
};
// clang-format on
static_assert(std::size(wr_rows) == nv_code_count);

constexpr bool rows_in_code_order() {
  for (size_t i = 0; i < std::size(wr_rows); ++i)
    if (wr_rows[i].code != i) return false;
  return true;
}
static_assert(rows_in_code_order());

}  // namespace

const wr_row* nv_write_row(uint16_t code) {
  return code < std::size(wr_rows) ? &wr_rows[code] : nullptr;
}
