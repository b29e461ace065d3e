#include "script/script_edit.h"

#include <cstring>

#include "core/kv.h"
#include "script/kvscript.h"
#include "script/parse_input.h"
#include "script/script_hooks.h"

char cmd_line_str[kCmdLineLen + 1];
int char_cnt = 0;
int cur_pos = 0;
bool inserting = false;
bool clr_cmd_line_status = false;

namespace {

inline constexpr int kCmdRow = 3;
inline constexpr int kCmdColumn = 2;
inline constexpr uint16_t kSigPauseWait = 0x0001;  // keyboard task: a PAUSE waits for a key
inline constexpr uint16_t kSigPauseDone = 0x0002;  // main task: the key came

// Slots in age order: order[0] is the oldest; a full history reuses the
// oldest buffer for the newest line.
char hist_buf[kHistSlots][kHistLen];
char* hist_order[kHistSlots];
int hist_used = 0;
int hist_pos = 0;
bool hist_ready = false;

void blank_line() {
  memset(cmd_line_str, ' ', kCmdLineLen);
  cmd_line_str[kCmdLineLen] = 0;
}

void delete_at(int pos) {
  memmove(cmd_line_str + pos, cmd_line_str + pos + 1, static_cast<size_t>(char_cnt - pos - 1));
  cmd_line_str[char_cnt - 1] = ' ';
  --char_cnt;
}

void hist_store(const char* text) {
  char* slot;
  if (hist_used == kHistSlots) {
    slot = hist_order[0];
    memmove(hist_order, hist_order + 1, sizeof(char*) * (kHistSlots - 1));
    hist_order[kHistSlots - 1] = slot;
  } else {
    slot = hist_order[hist_used++];
  }
  // An SPC command's digits never reach the history.
  spc_mask(text, slot, kHistLen);
  hist_pos = hist_used;
}

void hist_recall(int pos) {
  blank_line();
  hist_pos = pos;
  const size_t len = strnlen(hist_order[pos], kCmdLineLen);
  memcpy(cmd_line_str, hist_order[pos], len);
  char_cnt = cur_pos = static_cast<int>(len);
  clr_cmd_line_status = false;
}

bool hist_has_text(int pos) {
  return pos >= 0 && pos < kHistSlots && pos < hist_used && hist_order[pos][0] != 0;
}

void type_char(int key) {
  char c = static_cast<char>(key & 0xFF);
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (clr_cmd_line_status) {
    blank_line();
    clr_cmd_line_status = false;
  }
  const int full = static_cast<int>(kCmdLineLen);
  if (char_cnt == full && (cur_pos == char_cnt || inserting)) {
    script_view.bell();
    return;
  }
  if (cur_pos == char_cnt) {
    cmd_line_str[cur_pos] = c;
    ++char_cnt;
  } else if (inserting) {
    memmove(cmd_line_str + cur_pos + 1, cmd_line_str + cur_pos,
            static_cast<size_t>(char_cnt - cur_pos));
    cmd_line_str[cur_pos] = c;
    ++char_cnt;
  } else {
    cmd_line_str[cur_pos] = c;
  }
  ++cur_pos;
}

// A line submitted on the command line runs on the main loop's next pass.
// Keys that come meanwhile (typed ahead, or a paste) wait in the key queue,
// so that the next line is not typed over the one not yet taken; a PAUSE of
// the running command takes the next key at once.
void wait_for_submitted_line() {
  TCB_TYP* self = vek_self();
  if (self == nullptr || script_env.key_task == nullptr || self != script_env.key_task()) return;
  while (script_status && input_type == kInputCmdLine && !(vek_get_sigs(self) & kSigPauseWait)) {
    vek_clr_sigs(self, kKeySigInput | kKeySigTimer);
    key_idle_wait();
  }
}

}  // namespace

void script_hist_reset() {
  for (int i = 0; i < kHistSlots; ++i) {
    hist_buf[i][0] = 0;
    hist_order[i] = hist_buf[i];
  }
  hist_used = 0;
  hist_pos = 0;
  hist_ready = true;
}

const char* script_hist_slot(int i) {
  if (!hist_ready || i < 0 || i >= hist_used) return "";
  return hist_order[i];
}

int script_hist_used() { return hist_ready ? hist_used : 0; }

void script_cmd_line_clear() {
  blank_line();
  clr_cmd_line_status = true;
  char_cnt = 0;
  cur_pos = 0;
  script_view.cmd_line_changed();
}

void script_show_insert_mark() { script_view.insert_mark(inserting); }

bool script_edit_key(int key) {
  if (!hist_ready) {
    script_hist_reset();
    if (cmd_line_str[0] == 0) blank_line();
  }
  wait_for_submitted_line();
  TCB_TYP* self = vek_self();
  if (self != nullptr && (vek_get_sigs(self) & kSigPauseWait) != 0) {
    vek_clr_sigs(self, kSigPauseWait);
    vek_set_sigs(&main_task, kSigPauseDone);
    return true;
  }
  switch (key) {
    case kKeyEnter:
      if (char_cnt > 0) {
        cmd_line_str[char_cnt] = 0;
        hist_store(cmd_line_str);
        clr_cmd_line_status = true;
        char_cnt = cur_pos = 0;
        script_status = true;
      }
      inserting = false;
      script_view.insert_mark(false);
      break;
    case kKeyEsc:
      blank_line();
      char_cnt = cur_pos = 0;
      break;
    case kKeyBackspace:
      if (char_cnt > 0 && cur_pos > 0) {
        --cur_pos;
        delete_at(cur_pos);
      }
      break;
    case kKeyDel:
      if (cur_pos < char_cnt) delete_at(cur_pos);
      break;
    case kKeyLeft:
      if (char_cnt > 0 && cur_pos > 0) --cur_pos;
      break;
    case kKeyRight:
      if (cur_pos < char_cnt) ++cur_pos;
      break;
    case kKeyHome:
      cur_pos = 0;
      break;
    case kKeyEnd:
      cur_pos = char_cnt;
      break;
    case kKeyIns:
      inserting = !inserting;
      script_view.insert_mark(inserting);
      break;
    case kKeyUp:
      if (hist_pos > 0 && hist_has_text(hist_pos - 1)) hist_recall(hist_pos - 1);
      break;
    case kKeyDown:
      if (hist_pos < kHistSlots - 1 && hist_has_text(hist_pos + 1)) {
        hist_recall(hist_pos + 1);
      } else {
        blank_line();
        char_cnt = cur_pos = 0;
        hist_pos = hist_used;
      }
      break;
    case kKeyCtrlB:
    case kKeyCtrlL:
    case kKeyF8:
    case kKeyAltL:
    case kKeyAltX:
      break;
    default:
      // Extended keys that the editor does not know (PgUp, F-keys, ...)
      // would otherwise type the letter of their scan code.
      if (key > 0 && key < 256) type_char(key);
      break;
  }
  script_view.cmd_line_changed();
  script_view.cursor(cur_pos + kCmdColumn, kCmdRow);
  return true;
}
