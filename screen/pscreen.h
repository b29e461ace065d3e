// Screen capture: Ctrl-P writes the 80 x 25 characters of the text screen to
// the first free file SCREEN.000 .. SCREEN.998 in the current directory:
// 25 lines of 80 code page 437 bytes (a zero byte as a blank) and a line feed,
// 2025 bytes in all.
#pragma once

// Captures the current text screen (nothing while the analyzer runs).
void print_screen(int key);
// 1 if path can be opened for reading, else 0.
int file_exists(const char* path);

// Where the capture reports to the operator: the script screen's output
// (script_disp, with its colour code) unless a test sets another; nullptr
// restores it.
using pscreen_report_fn = void (*)(const char* text, int colour);
void pscreen_set_report(pscreen_report_fn fn);
