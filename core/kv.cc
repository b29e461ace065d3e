#include "core/kv.h"

TCB_TYP main_task;
TIM_TYP main_timer;
uint8_t cur_scrn_g = 6;
uint8_t msg_pause = 0;
uint8_t stat_camera = 0;
char quit_txt[71] = "";

int kv_main(int, char**) { return 0; }
