// Start-up, the main task's loop and the orderly shutdown.
#include "core/kv.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "analyzer/kv_cell.h"
#include "analyzer/kv_temp.h"
#include "core/kv_ini.h"
#include "core/kv_keys.h"
#include "core/kv_poll.h"
#include "core/kv_setup.h"
#include "core/settings.h"
#include "link/kv_com.h"
#include "log/kvlogint.h"
#include "log/xms_log.h"
#include "nv/kv_main.h"
#include "nv/nv_act.h"
#include "platform/exit.h"
#include "platform/gfx_font.h"
#include "platform/irq.h"
#include "platform/serial_port.h"
#include "platform/stall_watch.h"
#include "platform/store_file.h"
#include "position/kv_ser.h"
#include "screen/kv_disp.h"
#include "screen/kv_field.h"
#include "screen/kv_kbd.h"
#include "screen/kv_key.h"
#include "screen/kv_msg.h"
#include "screen/kv_note.h"
#include "screen/kv_scr.h"
#include "script/ctl_init.h"
#include "script/kv_parm.h"
#include "script/kvscript.h"
#include "script/parse_input.h"
#include "script/script_screen.h"
#include "sim/sim_inprocess.h"

TCB_TYP main_task;
TIM_TYP main_timer;
char quit_txt[71] = "";

namespace {

// `handset_port sim` and `nav_port sim`: the simulator inside the console.
int open_simulator(serial_unit unit) {
  return unit == serial_unit::handset ? kvsim_open_handset() : kvsim_open_nav();
}

constexpr uint16_t kMainPri = 100;
constexpr uint16_t kMainStackWords = 5000;
constexpr uint16_t kIStackWords = 3000;
constexpr uint16_t kLoopTicks = 3;
constexpr uint16_t kSigLoop = 0x0001;
constexpr uint16_t kSigHandOver = 0x0800;

uint16_t i_stack[kIStackWords];

// SIGTERM, SIGHUP and SIGINT end the program as Ctrl-F10 does. Shutdown must run
// in a task (it raises its own priority and waits on nothing), so a task of its
// own waits for the signal; its priority puts it above the other tasks but below
// a log store append (0xFFFF) and the quitting task itself (0xFFFA).
// A signal that comes before the task exists is kept in quit_pending.
TCB_TYP quit_task;
constexpr uint16_t kQuitTaskPri = 0xFFF0;
constexpr uint16_t kSigQuit = 0x0001;
bool quit_pending = false;  // interrupt level and tasks: under the interrupt lock
bool quit_task_started = false;

void quit_task_func(uint32_t) {
  dis_ints();
  quit_task_started = true;
  bool pending = quit_pending;
  ena_ints();
  if (!pending) vek_wait(kSigQuit);
  quit_func(0);
}

void on_terminate(int) {
  quit_pending = true;
  if (quit_task_started) vek_set_sigs(&quit_task, kSigQuit);
}

// While the keyboard task owns the whole display (the analyzer, the
// credits) the main loop is parked here.
void hand_over_display(TCB_TYP* key_task) {
  TCB_TYP* self = vek_self();
  if (key_task == nullptr || !(vek_get_sigs(self) & kSigHandOver)) return;
  vek_set_sigs(key_task, kSigHandOver);
  vek_clr_sigs(self, kSigHandOver);
  vek_wait(kSigHandOver);
  vek_set_sigs(key_task, kSigHandOver);
  vek_clr_sigs(self, kSigHandOver);
}

// The tasks named in kv.stall.
const VekTaskName kTaskNames[] = {
    {&com_task, "com"}, {&main_task, "main"}, {&key_task, "key"}, {&quit_task, "quit"}};

}  // namespace

// The keyboard task, once it exists; the display hand-over talks to it.
TCB_TYP* main_hand_over_peer = nullptr;

void xms_check() {
  if (store_file_probe()) return;
  std::printf("This version of kv needs himem.sys for its\n");
  std::printf("expanded memory manager.\n");
  std::printf("Please replace qemm or 386max memory manager with himem.sys\n");
  std::fflush(stdout);
  std::exit(0);
}

// The version text of the help screen: blank, the version number, blank,
// the build label.
void fill_version_text() {
  constexpr const char* kBuildLabel = "Dir KV0271";
  constexpr uint16_t kVersion = 271;
  std::memset(version_txt, ' ', 5);
  fmt(version_txt + 1, 2, 4, kVersion);
  std::strcpy(version_txt + 5, kBuildLabel);
}

void main_func(uint32_t) {
  kbd_init();  // the keyboard and the terminal
  fill_version_text();
  ctl_init();                // the DIP switch screen's fields
  field_build_text_lines();  // the tables bind their fields when assembled
  poll_init();               // the polling displays' fields, before the tables are assembled
  tempo_init();              // F2: the temporal analyzer
  // What the analyzer takes from the log capture and the position link.
  kv_temp_hooks.take_packet = log_take_packet;
  kv_temp_hooks.log_active = [] { return int{log_active}; };
  kv_temp_hooks.adjust_log_mask = adjust_log_mask;
  kv_temp_hooks.could_set_logmask = [] { return could_set_logmask; };
  kv_temp_hooks.set_logmask_again = [] { return int{set_logmask(get_logmask())}; };
  kv_temp_hooks.kv_log = [] { return int{set_logging(2)}; };
  kv_temp_hooks.speed = [](int* kph) {
    // A speed fresh from a good message, used once.
    if (!new_speed) return 0;
    *kph = speed;
    new_speed = 0;
    return 1;
  };
  const field_tables_type tables = field_tables();
  kv_main_init();  // the main screen's handlers; no port pair reads or writes continuously
  com_init();      // the request queue and the com task, which starts its link
  err_pkts = 0;    // no rejected command yet
  // The video overlay card's port write is a no-op here.
  kv_setup_init();
  if (!kv_setup_restore()) {  // the saved setup; without one the analyzer's options are stored
    if (kv_key_hooks.save_ta_options) kv_key_hooks.save_ta_options();
  }
  kv_main_restored();                                       // the PC window's grid at its address
  scr_init(6, tables.statics, tables.varys, tables.edits);  // the status screen first
  timer_init();                                             // the executive's tick
  vek_def_timer(&main_timer, vek_self(), kSigLoop);         // the loop's pacing
  key_init(6, main_key_map);                                // the keyboard task
  main_hand_over_peer = &key_task;
  serial_com_init();     // the position port and its task
  parse_init();          // the command language
  script_screen_bind();  // shown on the script screen
  // A saved setup that was refused is said on the script window (once it exists).
  if (const char* why = kv_setup_refusal()) warning("The saved setup in KV.CNF was not used:", why);
  logging_setup();  // the log store's fields and the forced kinds

  vek_def_task(&quit_task, nullptr, 0, kQuitTaskPri, quit_task_func, 0);

  for (;;) {
    adjust_log_mask(cur_scrn_g);             // the forced kinds follow the screen
    hand_over_display(main_hand_over_peer);  // parked while the keyboard task has the display
    if (log_active) get_mobile_log();        // the handset's queued log packets
    poll_screen_steps();                     // debug messages, time, the screen's polling step
    update_log_used();                       // the log store's use on the logging screen
    poll_error_steps();  // link and command error colours; the log mask after a timeout
    if (script_status) script_parse_func();  // one step of a command line or script
    note_step();                             // start-up warnings and lost keys on the key bar row
    vek_timed_wait(kSigLoop, &main_timer, kLoopTicks);  // the pace of the loop
  }
}

void quit_save_files() {
  const bool setup_saved = kv_setup_save();
  if (!setup_saved) scr_draw(30, 1, 0x04, "Failed!");
  save_log_func();
  // The log's message is long enough to cover the setup's "Failed!": it then
  // takes the next row, so that both failures stay in sight.
  int row = 1;
  if (quit_txt[0] != '\0') {
    if (!setup_saved) row = 2;
    scr_draw(0, row, 0x0E, quit_txt);  // why the program stopped
  }
  if (log_release() == kLogStoreError) scr_draw(0, row + 1, 0x0C, "Bad log release");
}

void quit_func(int) {
  vek_set_pri(kVekPriQuit);  // nothing else runs from here on
  log_stop_fetching();       // but a log packet on its way is still recorded
  com_close();               // the link
  scr_cursor(0, 1);
  timer_kill();  // the executive's tick
  scr_clear();
  serial_com_kill();     // the position port
  quit_save_files();     // the saved setup and the log file
  kbd_kill();            // the terminal back, the exit texts printed on it
  note_print_startup();  // and the start-up warnings once more
  msg_close_log();
  if (tropen) script_close_transcript();
  platform_exit(0);
}

int kv_main(int argc, char** argv) {
  platform_install_crash_handlers();
  serial_sim_open_hook = open_simulator;
  xms_check();                // the log store can be created
  ini_init_from_file();       // kv.ini
  proc_cmd_line(argc, argv);  // the command line overrides it
  // The handset tty's claim takes milliseconds: it runs beside the rest of
  // start-up, and the link's initialisation takes it over.
  serial_claim_ahead(serial_unit::handset, handset_port);
  gfx_font_init(".");  // the analyzer's fonts: the *.FON files here
  kv_cell_func();      // the cell name file
  ext_string_disp();
  // The video overlay card's port write is a no-op here.
  // Signals reach the program through interrupt level from here on.
  irq_block_signals();
  irq_add_signal(SIGTERM, on_terminate);
  irq_add_signal(SIGHUP, on_terminate);
  irq_add_signal(SIGINT, on_terminate);
  // The log store, with the capacity the settings give: what an earlier run
  // left in it is written out as a log file before the tasks start (its
  // syncing thread inherits the blocked signals).
  log_init();
  {
    // Told before the screen, on the key bar row of the first screen and again
    // after exit (also why the store could not be opened).
    char text[sizeof log_init_text];
    std::memcpy(text, log_init_text, sizeof text);
    for (char* line = std::strtok(text, "\n"); line != nullptr; line = std::strtok(nullptr, "\n"))
      note_startup(line);
  }
  // A freeze that slips through leaves its evidence in the current folder.
  stall_watch_start("kv.stall", kTaskNames, static_cast<int>(std::size(kTaskNames)));
  // The executive, with the main task; never returns.
  vek_init(i_stack, kIStackWords, &main_task, nullptr, kMainStackWords, kMainPri, main_func, 0);
}
