#include "screen/kv_note.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/vek.h"
#include "screen/kv_disp.h"
#include "screen/kv_scr.h"

namespace {

constexpr int kNoteColumn = 1;
constexpr size_t kStartupMax = 4;

char startup[kStartupMax][kNoteLen + 1];
size_t startup_count = 0;
bool startup_shown = false;
size_t startup_next = 0;  // the next start-up line shown on its own

// Written by any task, taken by the main loop; the tasks share one processor.
char pending[kNoteLen + 1];
bool has_pending = false;

char shown[kNoteLen + 3];  // " text " padded to the row
bool showing = false;
TIM_TYP note_timer;
TCB_TYP* timer_task = nullptr;

void copy_text(char* to, const char* from) {
  std::strncpy(to, from, kNoteLen);
  to[kNoteLen] = '\0';
}

bool row_holds(const char* text, uint8_t attr) {
  for (int i = 0; text[i] != '\0'; ++i) {
    const scr_cell& c = scr_at(kNoteColumn + i, kNoteRow);
    if (c.ch != static_cast<uint8_t>(text[i]) || c.attr != attr) return false;
  }
  return true;
}

// The key bar: the frame's own texts of the row.
void draw_key_bar() {
  for (const scr_static_type* s = scr_statics(); s != nullptr && s->text != nullptr; ++s) {
    if (s->scrn == 0 && s->row == kNoteRow) scr_draw(s->col, s->row, s->attr, s->text);
  }
}

void start(const char* text) {
  std::snprintf(shown, sizeof shown, " %-*.*s ", static_cast<int>(kNoteLen),
                static_cast<int>(kNoteLen), text);
  showing = true;
  if (timer_task != vek_self()) {
    timer_task = vek_self();
    vek_def_timer(&note_timer, timer_task, kSigNote);
  }
  vek_clr_sigs(timer_task, kSigNote);
  vek_set_timer(&note_timer, kNoteTicks);
}

}  // namespace

void note_startup(const char* line) {
  std::printf("%s\n", line);
  if (startup_count < kStartupMax) copy_text(startup[startup_count++], line);
}

void note_show(const char* text) {
  copy_text(pending, text);
  has_pending = true;
}

void note_step() {
  if (!startup_shown) {
    startup_shown = true;
    startup_next = startup_count;
    if (startup_count > 0) {
      // All of them on the one row, in the order they came, when they fit;
      // else one after another, so that none is cut.
      std::string all;
      for (size_t i = 0; i < startup_count; ++i)
        all += (i > 0 ? "  " : "") + std::string(startup[i]);
      if (all.size() <= kNoteLen) {
        start(all.c_str());
      } else {
        start(startup[0]);
        startup_next = 1;
      }
    }
  }
  if (has_pending) {
    has_pending = false;
    start(pending);
  }
  if (!showing) return;
  if (vek_get_timer(&note_timer) == 0) {
    if (startup_next < startup_count) {
      start(startup[startup_next++]);  // the next start-up line in turn
    } else {
      showing = false;
      vek_clr_sigs(timer_task, kSigNote);
      draw_key_bar();
      return;
    }
  }
  if (!row_holds(shown, kNoteAttr)) scr_draw(kNoteColumn, kNoteRow, kNoteAttr, shown);
}

const char* note_shown() { return showing ? shown : ""; }

void note_print_startup() {
  for (size_t i = 0; i < startup_count; ++i) std::printf("%s\n", startup[i]);
  std::fflush(stdout);
}

void note_reset() {
  startup_count = 0;
  startup_shown = false;
  startup_next = 0;
  has_pending = false;
  showing = false;
  note_timer = TIM_TYP{};  // the executive it ran on is gone
  timer_task = nullptr;
}
