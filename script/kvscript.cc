/*
 * Feeds the command language one line at a time and keeps the output window that its text scrolls
 * through. A driver step has get_next_command fill pbuf and parses it with yyparse, while the act_
 * functions carry out commands such as PRINT, RUN and OPENLOG. Printed results, warnings and
 * echoed lines meet in script_disp, which writes the transcript before it scrolls the window.
 * Drawing goes out through script_view, whose entries start as functions that do nothing.
 */
#include "script/kvscript.h"

#include <cstdio>
#include <cstring>

#include "script/grammar.h"
#include "script/parse.h"
#include "script/parse_input.h"
#include "script/script_hooks.h"

char* script_win_text[kWinLines];
uint8_t script_win_attr[kWinLines];
bool disp_flag = false;
char disp_flag_text[6] = "     ";
uint8_t disp_flag_attr = 0x07;
bool tropen = false;

namespace {

char win_buf[kWinLines][kWinCols + 1];
FILE* transcript = nullptr;

void nothing() {}
void nothing_int2(int, int) {}
void nothing_bool(bool) {}
void nothing_text(const char*, uint8_t) {}
void nothing_line(const char*) {}
TCB_TYP* no_task() { return nullptr; }

// Pads to the full 74 columns, so a reused row keeps nothing of its old text; a newline inside the
// text becomes a blank.
void fill_line(char* line, const char* text) {
  size_t i = 0;
  for (; i < kWinCols && text[i] != 0; ++i) line[i] = text[i] == '\n' ? ' ' : text[i];
  for (; i < kWinCols; ++i) line[i] = ' ';
  line[kWinCols] = 0;
}

}  // namespace

script_view_ops script_view = {nothing, nothing,      nothing_int2, nothing_bool, nothing_text,
                               nothing, nothing_bool, nothing_text, nothing_line, nothing};
script_env_ops script_env = {no_task};

uint8_t script_colour_attr(uint8_t colour) {
  return colour == 0 ? 15 : static_cast<uint8_t>(colour + 8);
}

void script_win_init() {
  for (int i = 0; i < kWinLines; ++i) {
    script_win_text[i] = win_buf[i];
    fill_line(win_buf[i], "");
    script_win_attr[i] = 7;
  }
  script_cmd_line_clear();
  script_view.window_changed();
}

void transcript_put(FILE* out, const char* text, uint8_t colour) {
  const size_t len = strlen(text);
  if (colour == kColResult && len > 0) fputc('*', out);
  fputs(text, out);
  if (len == 0 || text[len - 1] != '\n') fputc('\n', out);
}

void script_disp(const char* text, uint8_t colour) {
  if (text == nullptr) text = "";
  const size_t len = strlen(text);
  if (tropen && transcript != nullptr) {
    transcript_put(transcript, text, colour);
    fflush(transcript);
  }
  script_view.line(text, colour);
  // Text that is empty or starts with a newline has already reached the transcript and the view,
  // but takes no window line.
  if (len == 0 || text[0] == '\n') return;
  if (script_win_text[0] == nullptr) script_win_init();
  // Only pointers and attributes move up. The top row's buffer is kept aside and reused at the
  // bottom; otherwise two lines would share one buffer.
  char* freed = script_win_text[0];
  for (int i = 0; i + 1 < kWinLines; ++i) {
    script_win_text[i] = script_win_text[i + 1];
    script_win_attr[i] = script_win_attr[i + 1];
  }
  script_win_text[kWinLines - 1] = freed;
  fill_line(freed, text);
  script_win_attr[kWinLines - 1] = script_colour_attr(colour);
  script_view.window_changed();
}

void warning(const char* message, const char* detail) {
  char text[80];
  const size_t mlen = strnlen(message, 75);
  memcpy(text, message, mlen);
  memcpy(text + mlen, "  ", 2);
  size_t n = mlen + 2;
  if (detail != nullptr) {
    // Message and detail share 73 characters: a 70-character message leaves three for the detail.
    // With the two blanks and the terminator that fills 76 of the 80 bytes.
    const size_t room = mlen < 73 ? 73 - mlen : 0;
    const size_t dlen = strnlen(detail, room);
    memcpy(text + n, detail, dlen);
    n += dlen;
  }
  text[n] = 0;
  script_disp(text, kColWarning);
}

namespace {

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

}  // namespace

void spc_mask(const char* line, char* out, size_t size) {
  if (size == 0) return;
  snprintf(out, size, "%s", line);
  size_t i = 0;
  while (out[i] == ' ' || out[i] == '\t') ++i;
  // Each comparison runs only if the one before it matched a letter, so reading stops at the
  // terminator. word_char leaves a longer word such as spcx unmasked.
  const bool spc = (out[i] == 's' || out[i] == 'S') && (out[i + 1] == 'p' || out[i + 1] == 'P') &&
                   (out[i + 2] == 'c' || out[i + 2] == 'C') && !word_char(out[i + 3]);
  if (!spc) return;
  for (i += 3; out[i] != 0; ++i) {
    if (out[i] >= '0' && out[i] <= '9') out[i] = '*';
  }
}

void script_echo(const char* line) {
  char masked[kPbufSize];
  spc_mask(line, masked, sizeof masked);
  script_disp(masked, kColEcho);
}

void script_parse_func() {
  if (get_next_command()) {
    // Counted before parsing, so that an error names the line being parsed.
    ++lineno;
    script_view.command_begin(pbuf);
    yyparse();
    script_view.command_end();
    // Tested after yyparse, because a RUN may have switched the input to a file, and script_status
    // must then stay set.
    if (input_type == kInputCmdLine) script_status = false;
  }
  script_cmd_line_clear();
}

void act_print(const char* text) { script_disp(text, kColResult); }

void act_run(const char* path) {
  // A RUN that fails leaves the input as it was, so a calling script goes on with its next line.
  if (push_fstack(path)) input_type = kInputFile;
}

namespace {

void open_transcript(const char* path, const char* mode) {
  // Checked before fopen, since mode "w" would already create or empty the second file.
  if (tropen) {
    warning("Transcript already open.", nullptr);
    return;
  }
  transcript = fopen(path, mode);
  if (transcript == nullptr) {
    warning("Problem opening transcript", path);
    return;
  }
  tropen = true;
}

}  // namespace

void act_openlog(const char* path) { open_transcript(path, "w"); }
void act_append_log(const char* path) { open_transcript(path, "a"); }

void act_closelog() {
  if (!tropen) {
    warning("No transcript file open", nullptr);
    return;
  }
  if (transcript != nullptr && fclose(transcript) != 0) {
    // The stream is gone either way; keep the mark, as the operator was told.
    transcript = nullptr;
    warning("Problem closing transcript file", nullptr);
    return;
  }
  transcript = nullptr;
  tropen = false;
}

void script_close_transcript() {
  if (transcript != nullptr) fclose(transcript);
  transcript = nullptr;
  tropen = false;
}

void act_beep() { script_view.bell(); }

void clr_script_scr_func() {
  if (script_win_text[0] == nullptr) script_win_init();
  for (int i = 0; i < kWinLines; ++i) {
    fill_line(script_win_text[i], "");
    script_win_attr[i] = 0;
  }
  script_cmd_line_clear();
  script_view.window_changed();
}

void disp_flag_func() {
  disp_flag = !disp_flag;
  disp_flag_show();
}

void disp_flag_show() {
  snprintf(disp_flag_text, sizeof disp_flag_text, "%s", disp_flag ? "ON  " : "OFF ");
  disp_flag_attr = disp_flag ? 15 : 7;
  script_view.echo_indicator(disp_flag_text, disp_flag_attr);
}

void break_script_func() {
  // Only raises a flag: the line being parsed still finishes, and the next get_next_command in
  // file mode warns, closes every open file and clears the flag.
  if (script_status) bail_out = true;
}
