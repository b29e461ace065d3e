// Notes for the operator on the key bar row (row 24) for a few seconds: the
// warnings printed at start before the screen took over (which the first
// screen would cover at once), and typed keys that were lost. The start-up
// notes are printed again on the terminal after exit.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kNoteRow = 24;
inline constexpr uint8_t kNoteAttr = 0x4E;    // yellow on red
inline constexpr uint16_t kNoteTicks = 1456;  // about 5 s
inline constexpr uint16_t kSigNote = 0x0100;  // main task: the note's time is up
inline constexpr size_t kNoteLen = 76;
inline constexpr const char* kNoteKeysLost =
    "Typing came faster than kv could take it: keys were lost";

// Before the screen exists: prints the line (without its newline) on the
// standard output, as before, and keeps it for the screen and the exit.
void note_startup(const char* line);
// Shows text on the note row from the next note_step (any task).
void note_show(const char* text);
// The main loop, each pass: the kept start-up notes come up first; the note
// is drawn while its time runs (again after a screen switch), then the key
// bar comes back.
void note_step();
// The note now on the row, or "" when the key bar shows.
const char* note_shown();
// After the terminal is back: prints the kept start-up notes again.
void note_print_startup();
// For tests: forgets every note.
void note_reset();
