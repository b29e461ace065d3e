/*
 * Holds the catalogue of NV items and answers questions about it: which row a keyword or code
 * names, how many locations an indexed item has on a model, and how many data bytes it takes. A
 * second table, built from the keyword table at compile time, turns codes into rows. Model
 * differences sit in one small table, which the index limits, record layouts and data sizes read
 * through nv_limits. The tables are constant, so the lookups can come in any order.
 */
#include "nv/nv_items.h"

#include <cctype>

// clang-format off
constexpr nv_item_type nv_items[] = {
//   keyword                     code nargs index            type          off count
    {"ACCOLC",                   37,  3,  nv_index::nam,     nv_type::u8,     1, 2},
    {"AIR_TIMER",                53,  2,  nv_index::nam,     nv_type::u32,    1, 1},
    {"ANALOG_FIRSTCHP",          17,  2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"ANALOG_HOME_SID",          18,  2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"ANALOG_PREF_SERV",         12,  2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"ANALOG_REG",               19,  2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"ANALOG_SID_ACQ",           16,  7,  nv_index::nam,     nv_type::u16,    1, 6},
    {"ANALOG_SID_LOCK",          15,  7,  nv_index::nam,     nv_type::u16,    1, 6},
    {"AUTO_ANSWER",              74,  2,  nv_index::none,    nv_type::u8,     0, 2},
    {"AUTO_HYPHEN",              76,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"AUTO_LOCK",                83,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"AUTO_MUTE",                78,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"AUTO_NAM",                 42,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"AUTO_POWER",               73,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"AUTO_REDIAL",              75,  2,  nv_index::none,    nv_type::u8,     0, 2},
    {"A_KEY",                    25,  3,  nv_index::nam,     nv_type::u64,    1, 1},
    {"A_KEY_CHKSUM",             26,  2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"BACK_LIGHT",               77,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"BANNER",                   71,  1,  nv_index::none,    nv_type::chr,    0, 0},
    {"BEEP_LVL",                 65,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"LCD",                      72,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"CALL_BEEP",                66,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"CALL_FADE_ALERT",          70,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"CALL_RSTRC",               84,  1,  nv_index::none,    nv_type::u16,    0, 1},
    {"CALL_TIMER",               52,  2,  nv_index::nam,     nv_type::u32,    1, 1},
    {"CDMA_PN_MASK",             119, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"CDMA_PREF_SERV",           11,  2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"CDMA_RIPPLE",              96,  1,  nv_index::none,    nv_type::u8,     0, 32},
    {"CDMA_RX_ERROR",            99,  1,  nv_index::none,    nv_type::u8,     0, 128},
    {"CDMA_RX_OFFSET",           97,  1,  nv_index::none,    nv_type::u8,     0, 32},
    {"CDMA_RX_POWER",            98,  1,  nv_index::none,    nv_type::u8,     0, 128},
    {"CDMA_SID_ACQ",             14,  7,  nv_index::nam,     nv_type::u16,    1, 6},
    {"CDMA_SID_LOCK",            13,  7,  nv_index::nam,     nv_type::u16,    1, 6},
    {"CDMA_TX_ERROR",            102, 1,  nv_index::none,    nv_type::u8,     0, 128},
    {"CDMA_TX_LIMIT",            94,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"CDMA_TX_SLOPE_1",          100, 1,  nv_index::none,    nv_type::u8,     0, 128},
    {"CDMA_TX_SLOPE_2",          101, 1,  nv_index::none,    nv_type::u8,     0, 128},
    {"CONFIG_CHKSUM",            9,   1,  nv_index::none,    nv_type::u16,    0, 1},
    {"CONT_KEY_DTMF",            67,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"CONT_STR_DTMF",            68,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"COUNT",                    31,  2,  nv_index::nam,     nv_type::u8,     1, 1},
    {"CURR_NAM",                 40,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"DATA_IDLE_TIMEOUT",        111, 1,  nv_index::none,    nv_type::u16,    0, 1},
    {"DATA_IO_MODE",             110, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"DATA_SRVC_STATE",          109, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"DIST_REG",                 50,  3,  nv_index::none,    nv_type::record, 0, 0},
    {"KV_ADDR",                  118, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"EAR_LVL",                  62,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"ERR_LOG",                  87,  5,  nv_index::err_log, nv_type::record, 0, 0},
    {"ESN",                      0,   1,  nv_index::none,    nv_type::u32,    0, 1},
    {"ESN_CHKSUM",               1,   1,  nv_index::none,    nv_type::u32,    0, 1},
    {"KV_IO_MODE",               93,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"FACTORY_INFO",             114, 1,  nv_index::none,    nv_type::u8,     0, 100},
    {"FM_RSSI",                  95,  0,  nv_index::none,    nv_type::u8,     0, 2},
    {"FM_TX_PWR",                91,  0,  nv_index::none,    nv_type::u8,     0, 8},
    {"FREQ_ADJ",                 89,  1,  nv_index::none,    nv_type::u8,     0, 32},
    {"FR_TEMP_OFFSET",           92,  1,  nv_index::none,    nv_type::u8,     0, 64},
    {"HORN_ALERT",               86,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"LAST_CDMACH",              51,  3,  nv_index::nam,     nv_type::u16,    1, 2},
    {"MAINTRSN",                 79,  2,  nv_index::none,    nv_type::u8,     0, 2},
    {"LCKRSN_P",                 80,  2,  nv_index::none,    nv_type::u8,     0, 2},
    {"LIFE_TIMER",               55,  2,  nv_index::nam,     nv_type::u32,    1, 1},
    {"LOCAID",                   46,  1,  nv_index::none,    nv_type::u16,    0, 1},
    {"LOCK",                     81,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"LOCK_CODE",                82,  1,  nv_index::none,    nv_type::chr,    0, 4},
    {"LSTSID",                   45,  1,  nv_index::none,    nv_type::u16,    0, 1},
    {"MAX_TX_ADJ",               112, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"MIN1",                     32,  3,  nv_index::nam,     nv_type::u32,    1, 2},
    {"MIN2",                     33,  3,  nv_index::nam,     nv_type::u16,    1, 2},
    {"MIN_CHKSUM",               39,  3,  nv_index::nam,     nv_type::u16,    1, 2},
    {"MOB_CAI_REV",              6,   1,  nv_index::none,    nv_type::u8,     0, 1},
    {"MOB_FIRM_REV",             7,   1,  nv_index::none,    nv_type::u16,    0, 1},
    {"MOB_MODEL",                8,   1,  nv_index::none,    nv_type::u8,     0, 1},
    {"MOB_TERM_FOR_NID",         36,  3,  nv_index::nam,     nv_type::u8,     1, 2},
    {"MOB_TERM_FOR_SID",         35,  3,  nv_index::nam,     nv_type::u8,     1, 2},
    {"MOB_TERM_HOME",            34,  3,  nv_index::nam,     nv_type::u8,     1, 2},
    {"MUTE_INI",                 113, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"NAME_NAM",                 43,  2,  nv_index::nam,     nv_type::chr,    1, 0},
    {"NAM_CHKSUM",               24,  2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"NXTREG",                   44,  1,  nv_index::none,    nv_type::u32,    0, 1},
    {"ORIG_MIN",                 41,  2,  nv_index::nam,     nv_type::u8,     1, 1},
    {"PAGE_MSG",                 61,  4,  nv_index::page,    nv_type::record, 0, 0},
    {"PAGE_SET",                 60,  2,  nv_index::none,    nv_type::u8,     0, 2},
    {"PA_CURRENT_CTL",           103, 1,  nv_index::none,    nv_type::u8,     0, 64},
    {"PCDMACH",                  20,  3,  nv_index::nam,     nv_type::u16,    1, 2},
    {"PPCNCH",                   22,  3,  nv_index::nam,     nv_type::u16,    1, 2},
    {"PREF_MODE",                10,  2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"PUREG",                    47,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"RINGER_LVL",               64,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"ROAM_TIMER",               54,  2,  nv_index::nam,     nv_type::u32,    1, 1},
    {"RUN_TIMER",                56,  1,  nv_index::none,    nv_type::u32,    0, 1},
    {"SCDMACH",                  21,  3,  nv_index::nam,     nv_type::u16,    1, 2},
    {"SCM",                      4,   1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SEC_CODE",                 85,  1,  nv_index::none,    nv_type::chr,    0, 6},
    {"SEND_TIMEOUT",             120, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SID_NID",                  38,  10, nv_index::nam,     nv_type::u16,    1, 16},
    {"SID_NID_LIST",             49,  2,  nv_index::none,    nv_type::u16,    0, 2},
    {"SLOT_CYCLE_INDEX",         5,   1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SONY_ATTEN_1",             104, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SONY_ATTEN_2",             105, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SONY_ATTEN_3",             115, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SONY_ATTEN_4",             116, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SONY_ATTEN_5",             117, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SPARE_1",                  107, 1,  nv_index::none,    nv_type::u16,    0, 1},
    {"SPARE_2",                  108, 1,  nv_index::none,    nv_type::u16,    0, 1},
    {"SPCNCH",                   23,  3,  nv_index::nam,     nv_type::u16,    1, 2},
    {"SPEAKER_LVL",              63,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SPEED_DIAL",               57,  0,  nv_index::dial,    nv_type::record, 0, 0},
    {"SSD_A",                    27,  3,  nv_index::nam,     nv_type::u64,    1, 1},
    {"SSD_A_CHKSUM",             28,  2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"SSD_B",                    29,  3,  nv_index::nam,     nv_type::u64,    1, 1},
    {"SSD_B_CHKSUM",             30,  2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"STACK",                    58,  0,  nv_index::stack,   nv_type::record, 0, 0},
    {"STACK_IDX",                59,  10, nv_index::none,    nv_type::u8,     0, 10},
    {"SVC_AREA_ALERT",           69,  1,  nv_index::none,    nv_type::u8,     0, 1},
    {"UNIT_ID",                  88,  1,  nv_index::none,    nv_type::u32,    0, 1},
    {"VBATT",                    90,  0,  nv_index::none,    nv_type::u8,     0, 2},
    {"VERNO_MAJ",                2,   1,  nv_index::none,    nv_type::u8,     0, 1},
    {"VERNO_MIN",                3,   1,  nv_index::none,    nv_type::u8,     0, 1},
    {"VOC_GAIN",                 106, 1,  nv_index::none,    nv_type::u16,    0, 1},
    {"ZONE_LIST",                48,  3,  nv_index::none,    nv_type::u16,    0, 3},
    {"FM_AGC_SET_VS_PWR",        121, 1,  nv_index::none,    nv_type::u8,     0, 16},
    {"FM_AGC_SET_VS_FREQ",       122, 1,  nv_index::none,    nv_type::s8,     0, 16},
    {"FM_AGC_SET_VS_TEMP",       123, 1,  nv_index::none,    nv_type::s8,     0, 8},
    {"FM_EXP_HDET_VS_PWR",       124, 1,  nv_index::none,    nv_type::u8,     0, 16},
    {"FM_ERR_SLP_VS_PWR",        125, 1,  nv_index::none,    nv_type::u8,     0, 16},
    {"FM_FREQ_SENSE_GAIN",       126, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"CDMA_RX_LIN_OFF_0",        127, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"CDMA_RX_LIN_SLP",          128, 1,  nv_index::none,    nv_type::u8,     0, 16},
    {"CDMA_RX_COMP_VS_FREQ",     129, 1,  nv_index::none,    nv_type::s8,     0, 16},
    {"CDMA_TX_COMP_VS_FREQ",     130, 1,  nv_index::none,    nv_type::s8,     0, 16},
    {"CDMA_TX_COMP_VS_VOLT",     131, 1,  nv_index::none,    nv_type::s8,     0, 8},
    {"CDMA_TX_LIN_MASTER_OFF_0", 132, 1,  nv_index::none,    nv_type::u16,    0, 1},
    {"CDMA_TX_LIN_MASTER_SLP",   133, 1,  nv_index::none,    nv_type::u8,     0, 36},
    {"CDMA_TX_LIN_VS_TEMP",      134, 1,  nv_index::none,    nv_type::s8,     0, 8},
    {"CDMA_TX_LIN_VS_VOLT",      135, 1,  nv_index::none,    nv_type::s8,     0, 8},
    {"CDMA_TX_LIM_VS_TEMP",      136, 1,  nv_index::none,    nv_type::u8,     0, 8},
    {"CDMA_TX_LIM_VS_VOLT",      137, 1,  nv_index::none,    nv_type::s8,     0, 8},
    {"CDMA_TX_LIM_VS_FREQ",      138, 1,  nv_index::none,    nv_type::s8,     0, 16},
    {"CDMA_EXP_HDET_VS_AGC",     139, 1,  nv_index::none,    nv_type::u8,     0, 16},
    {"CDMA_ERR_SLP_VS_HDET",     140, 1,  nv_index::none,    nv_type::u8,     0, 8},
    {"THERM",                    141, 0,  nv_index::none,    nv_type::u8,     0, 2},
    {"VBATT_PA",                 142, 0,  nv_index::none,    nv_type::u8,     0, 2},
    {"HDET_OFF",                 143, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"HDET_SPN",                 144, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"ONETOUCH_DIAL",            145, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"FM_AGC_ADJ_VS_FREQ",       146, 1,  nv_index::none,    nv_type::s8,     0, 16},
    {"FM_AGC_ADJ_VS_TEMP",       147, 1,  nv_index::none,    nv_type::u8,     0, 8},
    {"RF_CONFIG",                148, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"R1_RISE",                  149, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"R1_FALL",                  150, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"R2_RISE",                  151, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"R2_FALL",                  152, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"R3_RISE",                  153, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"R3_FALL",                  154, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"PA_RANGE_STEP_CAL",        155, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"LNA_RANGE_POL",            156, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"LNA_RANGE_RISE",           157, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"LNA_RANGE_FALL",           158, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"LNA_RANGE_OFFSET",         159, 1,  nv_index::none,    nv_type::u16,    0, 1},
    {"POWER_CYCLES",             160, 1,  nv_index::none,    nv_type::u32,    0, 1},
    {"ALERTS_LVL",               161, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"ALERTS_LVL_SHADOW",        162, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"RINGER_LVL_SHADOW",        163, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"BEEP_LVL_SHADOW",          164, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"EAR_LVL_SHADOW",           165, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"TIME_SHOW",                166, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"MESSAGE_ALERT",            167, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"AIR_CNT",                  168, 2,  nv_index::nam,     nv_type::u32,    1, 1},
    {"ROAM_CNT",                 169, 2,  nv_index::nam,     nv_type::u32,    1, 1},
    {"LIFE_CNT",                 170, 1,  nv_index::none,    nv_type::u32,    0, 1},
    {"SEND_PIN",                 171, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"AUTO_ANSWER_SHADOW",       172, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"AUTO_REDIAL_SHADOW",       173, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SMS",                      174, 0,  nv_index::sms,     nv_type::record, 0, 0},
    {"SMS_KV",                   175, 0,  nv_index::sms,     nv_type::record, 0, 0},
    {"IMSI_MCC",                 176, 2,  nv_index::nam,     nv_type::u16,    1, 1},
    {"IMSI_11_12",               177, 2,  nv_index::nam,     nv_type::u8,     1, 1},
    {"DIR_NUMBER",               178, 2,  nv_index::nam,     nv_type::chr,    1, 10},
    {"VOICE_PRIV",               179, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"SPARE_B1",                 180, 1,  nv_index::none,    nv_type::none,   0, 0},
    {"SPARE_B2",                 181, 1,  nv_index::none,    nv_type::none,   0, 0},
    {"SPARE_W1",                 182, 1,  nv_index::none,    nv_type::none,   0, 0},
    {"SPARE_W2",                 183, 1,  nv_index::none,    nv_type::none,   0, 0},
    {"FSC",                      184, 1,  nv_index::none,    nv_type::chr,    0, 6},
    {"ALARMS",                   185, 2,  nv_index::none,    nv_type::record, 0, 0},
    {"STANDING_ALARM",           186, 1,  nv_index::none,    nv_type::u16,    0, 1},
    {"ISD_STD_PASSWD",           187, 1,  nv_index::none,    nv_type::chr,    0, 4},
    {"ISD_STD_RESTRICT",         188, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"DIALING_PLAN",             189, 1,  nv_index::none,    nv_type::u16,    0, 1},
    {"FM_LNA_CTL",               190, 0,  nv_index::none,    nv_type::u8,     0, 2},
    {"LIFE_TIMER_G",             191, 1,  nv_index::none,    nv_type::u32,    0, 1},
    {"CALL_TIMER_G",             192, 1,  nv_index::none,    nv_type::u32,    0, 1},
    {"PWR_DWN_CNT",              193, 1,  nv_index::none,    nv_type::u32,    0, 1},
    {"FM_AGC",                   194, 0,  nv_index::none,    nv_type::u8,     0, 2},
    {"FSC2",                     195, 1,  nv_index::none,    nv_type::u32,    0, 1},
    {"FSC2_CHKSUM",              196, 1,  nv_index::none,    nv_type::u32,    0, 1},
    {"WDC",                      197, 1,  nv_index::none,    nv_type::chr,    0, 5},
    {"HW_CONFIG",                198, 1,  nv_index::none,    nv_type::u32,    0, 1},
    {"CDMA_RX_LIN_VS_TEMP",      199, 1,  nv_index::none,    nv_type::s8,     0, 8},
    {"CDMA_ADJ_FACTOR",          200, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"CDMA_TX_LIM_BOOSTER_OFF",  201, 1,  nv_index::none,    nv_type::u8,     0, 1},
    {"CDMA_RX_SLP_VS_TEMP",      202, 1,  nv_index::none,    nv_type::s8,     0, 8},
    {"CDMA_TX_SLP_VS_TEMP",      203, 1,  nv_index::none,    nv_type::s8,     0, 8},
    {"PA_RANGE_VS_TEMP",         204, 1,  nv_index::none,    nv_type::s8,     0, 8},
    {"LNA_SWITCH_VS_TEMP",       205, 1,  nv_index::none,    nv_type::s8,     0, 8},
    {"FM_EXP_HDET_VS_TEMP",      206, 1,  nv_index::none,    nv_type::u8,     0, 8},
    {"N1M",                      207, 1,  nv_index::none,    nv_type::u8,     0, 1},
};
// clang-format on
const size_t nv_item_count = sizeof nv_items / sizeof nv_items[0];
// Ties the table to nv_code_count: a row added or dropped without changing the constant stops the
// build. Only the count is checked, so a code used twice would pass here; the codes must run from
// 0 to 207, once each.
static_assert(sizeof nv_items / sizeof nv_items[0] == nv_code_count);

namespace {

// Row of each code, built once at compile time from the keyword table.
struct code_index {
  // Holds a row number of nv_items, or -1 for a code without a row. The marker needs a signed
  // type, and 16 bits are ample for 208 rows.
  int16_t row[nv_code_count];
};
// Inverts the keyword table: ACCOLC is row 0 with code 37, so row[37] becomes 0, and AIR_TIMER in
// row 1 sets row[53] to 1. The table can thus stay in its own order while a lookup by code takes
// one step. If two rows shared a code, the later would win; a code of nv_code_count or more would
// index outside the array, which constant evaluation rejects.
constexpr code_index make_code_index() {
  code_index ci{};
  // The initial zeros would read as row 0, a real item, so the slots are set to -1 before the rows
  // are filled in.
  for (auto& r : ci.row) r = -1;
  for (size_t i = 0; i < sizeof nv_items / sizeof nv_items[0]; ++i)
    ci.row[nv_items[i].code] = int16_t(i);
  return ci;
}

// The line is chosen by model number, in the same order as model_names in the help code. The
// location columns are counts, not highest locations: 103 on the mobile means 0 to 102. Reading
// and writing can differ, as on cedar2, with 21 speed dial locations to read and one to write.
constexpr nv_model_limits model_limits[] = {
    // dial read, dial write, stack, stack shown, name length
    {103, 103, 10, 10, 10},  // mobile
    {100, 100, 10, 10, 10},  // portable
    {1, 1, 2, 2, 2},         // cedar1
    {21, 1, 2, 2, 2},        // cedar2
    {102, 102, 10, 10, 12},  // rowan
    {1, 1, 2, 2, 2},         // larch
};

}  // namespace

// Returns the row in nv_items, not the item code, or -1 when no keyword matches. It scans from the
// top and raises just the caller's letters to upper case, so "accolc" gives 0, while a keyword put
// into the table in lower case would never be found. An empty name matches nothing, because no
// keyword is empty.
int nv_item_find(std::string_view name) {
  for (size_t i = 0; i < nv_item_count; ++i) {
    std::string_view k = nv_items[i].name;
    // Equal lengths keep the index into name within bounds and rule out prefix matches: LOC must
    // not stop at LOCAID.
    if (k.size() != name.size()) continue;
    // Counts matching characters up to the first difference, so j reaches the full length only on
    // a complete match. The cast is needed because std::toupper is undefined for negative values
    // other than EOF, and a plain char can be negative.
    size_t j = 0;
    while (j < k.size() && k[j] == std::toupper(static_cast<unsigned char>(name[j]))) ++j;
    if (j == k.size()) return int(i);
  }
  return -1;
}

// Goes from code to item through the compile-time index: code 37 gives row 0, the ACCOLC item. The
// pointer refers to the constant table, so it stays valid and is not the caller's to free. Callers
// must expect null for a code outside the catalogue.
const nv_item_type* nv_item_by_code(uint16_t code) {
  static constexpr code_index ci = make_code_index();
  // The range test has to come first, since it guards the array read in the second test: 208 is
  // refused before row[208] is touched.
  if (code >= nv_code_count || ci.row[code] < 0) return nullptr;
  return &nv_items[ci.row[code]];
}

// Model 4 gives the rowan line. The bound 6 must follow the number of lines in model_limits: if a
// line were added and the bound left alone, the new model would get the mobile's limits.
const nv_model_limits& nv_limits(uint16_t model) {
  // An unknown model number is treated as the mobile, the default model.
  return model_limits[model < 6 ? model : 0];
}

// Gives the number of readable locations, so the highest valid one is the result minus 1: NAM
// returns 4 for 0 to 3. Speed dial and stack alone depend on the model; the help code relies on
// this when it passes model 0 for other kinds. An item without an index gets 0.
uint32_t nv_index_read_limit(nv_index index, uint16_t model) {
  switch (index) {
    case nv_index::nam:
      return 4;
    case nv_index::dial:
      return nv_limits(model).dial_read;
    case nv_index::stack:
      return nv_limits(model).stack;
    case nv_index::page:
      return 20;
    case nv_index::err_log:
      return 20;
    case nv_index::sms:
      return 24;
    case nv_index::none:
      break;
  }
  return 0;
}

// The counterpart for writes, again a count. It departs from the read limit in three places: speed
// dial has its own column, the stack is the same for all models, and SMS gets 0. A caller must
// pick the function that fits the command: on cedar2, speed dial location 5 is within the read
// limit but beyond the write limit.
uint32_t nv_index_write_limit(nv_index index, uint16_t model) {
  switch (index) {
    case nv_index::nam:
      return 4;
    case nv_index::dial:
      return nv_limits(model).dial_write;
    case nv_index::stack:
      // Fixed at 10, so on cedar1, whose read limit is 2, the write limit still admits locations
      // up to 9. The help text for STACK spells out the same range, 0..9, by hand and has to
      // change with it.
      return 10;
    case nv_index::page:
      return 20;
    case nv_index::err_log:
      return 20;
    case nv_index::sms:
      return 0;  // not writable
    case nv_index::none:
      break;
  }
  return 0;
}

// Gives the positions inside a speed dial record by model, with the name length last.
// nv_item_data_size adds that length to the name position to get the record size: 34 + 10 = 44
// bytes on the mobile and 35 + 12 = 47 on the rowan.
nv_dial_layout nv_speed_dial_layout(uint16_t model) {
  // The rowan's positions 2, 3 and 35 lie one byte beyond the 1, 2 and 34 of the other models. The
  // 12 repeats the name length in the rowan line of model_limits, and the two must be kept equal.
  if (model == nv_model_rowan) return {1, 0, 2, 3, 35, 12};
  // The other models share positions and differ in name length alone: 10, or 2 on cedar1, cedar2
  // and larch. An unknown model also lands here and gets the mobile's 10.
  return {0, 0, 1, 2, 34, nv_limits(model).name_len};
}

nv_dial_layout nv_stack_layout(uint16_t model) {
  // Positions 6, 7 and 39 lie four bytes beyond the rowan's speed dial positions, so its two
  // layouts cannot stand in for each other. The record comes to 39 + 12 = 51 bytes; on the other
  // models both kinds of record have the same layout.
  if (model == nv_model_rowan) return {1, 2, 6, 7, 39, 12};
  return {0, 0, 1, 2, 34, nv_limits(model).name_len};
}

// Works out how many data bytes an item takes on a model. Plain items come to offset + width *
// count: ACCOLC has offset 1 and two single bytes, 3 in all, and SID_NID has 1 + 2 * 16 = 33.
// Records have no element width and return their size inside the switch.
size_t nv_item_data_size(const nv_item_type& item, uint16_t model) {
  size_t width = 0;
  switch (item.type) {
    // Items with no type, such as SPARE_B1, have no data. Leaving here also keeps their count of 0
    // from being taken for a name length further down.
    case nv_type::none:
      return 0;
    case nv_type::u8:
    case nv_type::s8:
    case nv_type::chr:
      width = 1;
      break;
    case nv_type::u16:
      width = 2;
      break;
    case nv_type::u32:
      width = 4;
      break;
    case nv_type::u64:
      width = 8;
      break;
    // Record rows have 0 in both the offset and count columns, so these cases must return before
    // the arithmetic below, which would read a count of 0 as a name length.
    case nv_type::record:
      switch (item.index) {
        case nv_index::dial: {
          nv_dial_layout l = nv_speed_dial_layout(model);
          return size_t(l.name) + l.name_len;
        }
        case nv_index::stack: {
          nv_dial_layout l = nv_stack_layout(model);
          return size_t(l.name) + l.name_len;
        }
        case nv_index::page:
          // Pages take the constant nv_data_len instead of a size worked out from fields; the SMS
          // items below do the same, whatever the model.
          return nv_data_len;
        case nv_index::err_log:
          return 13;
        case nv_index::sms:
          return nv_data_len;
        default:
          break;
      }
      // Told apart by code, since both rows look the same in the type and index columns. A further
      // unindexed record would get 5 bytes unless it is given its own test here.
      return item.code == 50 ? 10 : 5;  // DIST_REG, ALARMS
  }
  size_t count = item.count;
  // A count of 0 on a text item stands for the model's name length. This applies to BANNER and
  // NAME_NAM: the latter takes 1 + 10 = 11 bytes on the mobile, 1 + 12 = 13 on the rowan and 1 + 2
  // = 3 on cedar1.
  if (count == 0) count = nv_limits(model).name_len;
  // The offset is 1 in the rows indexed by NAM and 0 in the others, so the byte ahead of the
  // values is counted too: A_KEY comes to 1 + 8 = 9.
  return item.offset + width * count;
}

// The help code joins these lists with their lengths written as numbers in the call, 4 here, so
// adding or removing a name needs the same change in nv_write_params. The order here is the order
// shown.
const char* const pref_mode[4] = {"DIGITAL PREF", "DIGITAL ONLY", "ANALOG PREF", "ANALOG ONLY"};
// The help offers a seventh choice: nv_write_params appends SID ONLY itself, so adding it here as
// well would show it twice.
const char* const pref_serv[6] = {"A ONLY", "A PREF", "B ONLY", "B PREF", "HOME ONLY", "STANDARD"};
const char* const analog_reg[3] = {"DISABLED", "WHEREABOUTS KNOWN", "WHEREABOUTS UNKNOWN"};
const char* const kv_io_mode_names[5] = {"HDLC", "ASYNC 9.6K", "ASYNC 19.2K", "ASYNC 38.4K",
                                         "MONO"};

// The position is the status number, so 5 gives the text for an item never written, and entries
// must not be reordered. The first eight texts end in a blank and the last three do not, which
// matters to output that is compared exactly.
const char* const nv_status[11] = {
    "NV_DONE: Normal completion ",
    "NV_BUSY: Operation not complete ",
    "NV_BADCMD: Unrecognized NV command ",
    "NV_FULL: I can't take another byte ",
    "NV_FAIL: Operation failed ",
    "NV_NOTACTIVE: This item has never been written ",
    "NV_BADPARM: Invalid NV command parameters ",
    "NV_READONLY: This item is read only ",
    "NV_BADTG: This item not defined for this target",
    "NV_NOMEM: Free memory exhausted",
    "NV_NOTALLOC: Address is not a valid allocation",
};

// Never returns null: statuses 0 to 10 select a table entry and anything from 11 up gets the fixed
// text. The bound must grow with the table, or a new text would never be returned. The strings are
// literals, so callers may keep the pointer and must not free it.
const char* nv_status_text(uint16_t status) {
  return status < 11 ? nv_status[status] : "Bogus nv status returned";
}
