// Settings chosen by kv.ini and the command line before anything starts.
// Each is read by the module named beside it; all are written only during
// start-up (kv_ini) and by a few commands (MULTI_ADDR, SLEEP).
#pragma once

#include <cstdint>
#include <string>

extern uint16_t kv_model;                // handset model 0..5 (core)
extern uint16_t kv_sio_mode;             // link: 0 SDLC, 1 monosync, 2 async, 3 KVC (link)
extern uint16_t async_rate_index;        // 0 9600, 1 19200, 2 38400, 3 57600, 4 "115.2k" (link)
extern uint8_t tx_hdlc_addr_g;           // multi-drop address (link)
extern uint8_t hdlc_addr_search_status;  // searching for the handset's address (link)
extern uint8_t multi_ok;                 // multi-drop addressing in use (link)
extern uint8_t sleep_status;             // sleep mode (screen, nv)
extern uint8_t is_gps;                   // the position unit is a GPS receiver (position)
extern uint8_t gps_rx_only;              // GPS in timed reporting mode (position)
extern uint8_t is_geo;                   // video overlay card fitted (core)
extern uint8_t is_toshiba;               // Toshiba laptop display (screen, analyzer)
extern uint8_t logname;                  // ask for a log file name at exit (core, log)
extern uint8_t twohund_mw;               // 200 mW handset (analyzer)

// Platform settings (kv.ini tags after the eight classic ones).
extern std::string handset_port;  // tty path, "tcp:HOST:PORT" or "sim"; default /dev/ttyS1
extern std::string nav_port;      // likewise; default /dev/ttyS0
extern uint32_t log_store_kib;    // log store capacity, default 65536
extern uint8_t nav_nmea;          // the position unit speaks NMEA 0183 (nav_unit nmea)
extern uint32_t nav_nmea_rate;    // its rate, default 4800

uint16_t get_kv_model();
void set_kv_model(uint16_t model);
bool kv_model_13k();
void set_kv_sio_mode(uint16_t mode);
void set_async_baudrate(uint16_t index);
