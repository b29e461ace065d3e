// The position task: polls the navigation unit on the position port about
// once a second (or, with a GPS in timed reporting mode or an NMEA receiver,
// just listens), checks each answer, derives the speed in km/h for the
// analyzer and, while logging is on, records the position as a log packet of
// its own between the handset's packets (docs/log_file.md, position records).
//
// Units: the Etak navigator (default; 2400 bit/s 8E1, answers of 30 bytes
// ended by a line feed), the TAIP GPS receiver (is_gps; 4800 8N1, answers of
// 38 bytes ended by "<") and the NMEA receiver (nav_nmea; 8N1 at
// nav_nmea_rate, sentences ended by a line feed, each fix taken as the GPS
// answer it stands for, docs/nav_nmea.md).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/vek.h"

inline constexpr uint16_t kEtakMsgBytes = 30;
inline constexpr uint16_t kGpsMsgBytes = 38;
inline constexpr uint16_t kEtakPollTicks = 300;  // about 1.03 s
inline constexpr uint16_t kSigEtakTimer = 0x0004;
inline constexpr uint16_t kEtakPri = 60;
inline constexpr size_t kEtakStackWords = 500;

extern uint8_t etak_buff[kGpsMsgBytes];  // the last message, without its end byte
extern uint16_t exact_buff_size;         // the only accepted message size: 30 or 38
extern int16_t speed;                    // last speed, km/h
extern uint8_t new_speed;                // speed is fresh from a good message
extern char gps_speed[4];                // the GPS speed digits as text
extern uint16_t etak_pkts;               // good messages
extern uint16_t ser_bad_pkts;            // consecutive bad or missing messages
extern uint8_t elog[43];                 // the position record being built
extern TCB_TYP etak_task;
extern TIM_TYP etak_timer;

// Chooses the message size and port settings by the unit, opens the position
// port and starts the position task. Called once by the main task.
void serial_com_init();
// Closes the position port. Called at shutdown.
void serial_com_kill();

// The task body.
void etak_func(uint32_t param);
void send_etak_req();
void send_gps_req();
// Takes the message in the port's receive ring: true when it has exactly
// exact_buff_size bytes and its speed field holds the digits and signs it
// must; otherwise the ring is emptied and the miss counted.
bool read_data();
// Build the record in elog from etak_buff and append it to the log store.
void etak_log();
void gps_log();
