/*
 * Defines the settings the header declares, each with the value it has until start-up code or a
 * command changes it. The setters store what they are given without a range check.
 */
#include "core/settings.h"

uint16_t kv_model = 0;
uint16_t kv_sio_mode = 0;
// Index 2 selects 38400 in the header's list.
uint16_t async_rate_index = 2;
uint8_t tx_hdlc_addr_g = 255;
uint8_t hdlc_addr_search_status = 1;
uint8_t multi_ok = 1;
uint8_t sleep_status = 0;
uint8_t is_gps = 0;
uint8_t gps_rx_only = 0;
uint8_t is_geo = 0;
uint8_t is_toshiba = 0;
uint8_t logname = 0;
uint8_t twohund_mw = 0;

std::string handset_port = "/dev/ttyS1";
std::string nav_port = "/dev/ttyS0";
uint8_t nav_nmea = 0;
uint32_t nav_nmea_rate = 4800;
uint32_t log_store_kib = 65536;

uint16_t get_kv_model() { return kv_model; }
void set_kv_model(uint16_t model) { kv_model = model; }
bool kv_model_13k() { return kv_model == 3 || kv_model == 4 || kv_model == 5; }
void set_kv_sio_mode(uint16_t mode) { kv_sio_mode = mode; }
void set_async_baudrate(uint16_t index) { async_rate_index = index; }
