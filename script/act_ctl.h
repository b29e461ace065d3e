// Handset control commands: mode changes, dialling, keys and the keypad lock,
// the handset's display, sequence numbers, sleep, the time stamp, the service
// programming code, phone state, pilot sets, data mode and the multi-drop
// address settings. Each sends one request from the action buffers (the
// multi-drop commands send none) and shows its result on the script window.
#pragma once

#include <cstddef>
#include <cstdint>

// Command codes.
inline constexpr uint8_t kCodeTimestamp = 29, kCodeKey = 32, kCodeKeyLock = 33, kCodeGetScreen = 34,
                         kCodeMode = 41, kCodeDial = 53, kCodeDialEnd = 54, kCodeSeqNums = 60,
                         kCodeSleep = 61, kCodePhoneState = 63, kCodePilotSets = 64, kCodeSpc = 65,
                         kCodeToDataMode = 68;

// The last keypad lock command that succeeded: true locked. Starts unlocked.
extern bool ctl_keypad_locked;

void act_mode(uint32_t mode);
void act_dial(const char* digits, uint32_t option);
void act_dial_end();
void act_key_lock(uint32_t lock);
void act_key(uint32_t code, uint32_t hold);
void act_multi_addr(uint32_t address);
void act_multi_addr_get();
void act_multi_addr_srch();
void act_get_screen();
void act_seq_nums();
void act_sleep(const char* text);
void act_timestamp();
void act_spc(const char* digits);
void act_phone_state();
void act_pilot_sets();
void act_to_data_mode();

// The digit field of DIAL: the decimal digits of text in order, at most 32,
// written from out; returns their count.
size_t dial_digits(const char* text, uint8_t* out);

// Result lines from a response packet of which length bytes may be read.
void get_screen_show(uint16_t model, const uint8_t* packet, size_t length);
void phone_state_show(const uint8_t* packet, size_t length);
void pilot_sets_show(const uint8_t* packet, size_t length);
void timestamp_show(const uint8_t* packet, size_t length);
