/* The command grammar. One call of yyparse parses one line and runs each
   command's action as soon as the command is complete: a state with a single
   reduction reduces before the next token is read, so the action runs before
   the rest of its line is looked at. */
%code requires {
#include <cstdint>
}

%code {
#include "script/act_all.h"
#include "nv/nv_act.h"
#include "script/act_ctl.h"
#include "script/act_err.h"
#include "log/kvlogint.h"
#include "script/act_test.h"
#include "script/kv_dipsw.h"
#include "script/kv_parm.h"
#include "script/arg_queue.h"
#include "script/grammar.h"
#include "script/kvscript.h"
#include "script/parse.h"
#include "script/parse_input.h"
#include "script/parse_tables.h"

namespace {

uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }

// PEEK without a count: only the vocoder has a one-word form.
bool peek_voc(int32_t type, int32_t address) {
  if (type != kPkVoc) {
    yyerror("syntax error");
    return false;
  }
  act_peek(kPkVoc, u32(address), 0);
  return true;
}

}  // namespace
}

%define api.value.type {int32_t}

%token END_OF_FILE 257
%token NUMBER 258
%token ADDRESS 259
%token STRING 260
%token PK_TYPE 261
%token NV_ITEM 262
%token MODE_NAME 263
%token TEST_NAME 264
%token KEY_NAME 265
%token SRV_OPT 266
%token PARM_GROUP 267
%token LOCK_CMD 268
%token MUTE_NAME 269
%token T_PEEK 270
%token T_POKE 271
%token T_PRINT 272
%token T_MODE 273
%token T_WAIT 274
%token T_PAUSE 275
%token T_NV_READ 276
%token T_NV_WRITE 277
%token T_RUN 278
%token T_INP 279
%token T_OUTP 280
%token T_OPENLOG 281
%token T_CLOSELOG 282
%token T_APPEND_LOG 283
%token T_HS_LOCK 284
%token T_KEY 285
%token T_KEY_HOLD 286
%token T_DIAL 287
%token T_SER_RESET 288
%token T_HELP 289
%token T_SER_REPORT 290
%token T_DIPSW 291
%token T_CARRIER 292
%token T_SET_ATTN 293
%token T_LOAD_SYNTH 294
%token T_RXMUTE 295
%token T_TXMUTE 296
%token T_ST 297
%token T_SATON 298
%token T_SATOFF 299
%token T_DTMF 300
%token T_COMP 301
%token T_RSSI 302
%token T_ERR_GET 303
%token T_RCVS1 304
%token T_WSTS 305
%token T_TERMINATE 306
%token T_CDATA 307
%token T_ERR_CLR 308
%token T_PCM_LB 309
%token T_PKT_LB 310
%token T_BEEP 311
%token T_DIAL_END 312
%token T_PARM_GET 313
%token T_PARM_SET 314
%token T_CLS 315
%token T_MULTI_ADDR 316
%token T_MULTI_ADDR_SEARCH 317
%token T_GET_SCREEN 318
%token T_SEQ_NUMS 319
%token T_SLEEP 320
%token T_LOGMASK 321
%token T_LOGGING 322
%token T_TIMESTAMP 323
%token T_SPC 324
%token T_PHONE_STATE 325
%token T_PILOT_SETS 326
%token T_TO_DATA_MODE 327

%%

line:
    '\n'                                 { YYACCEPT; }
  | command '\n'                         { arg_cleanup(&arg_q); YYACCEPT; }
  | END_OF_FILE                          { pop_fstack(); arg_cleanup(&arg_q); YYACCEPT; }
  | error                                { arg_cleanup(&arg_q); YYABORT; }
  ;

command:
    T_PEEK PK_TYPE ADDRESS NUMBER        { act_peek($2, u32($3), u32($4)); }
  | T_PEEK PK_TYPE ADDRESS               { if (!peek_voc($2, $3)) YYERROR; }
  | T_POKE PK_TYPE ADDRESS NUMBER        { act_poke($2, u32($3), u32($4)); }
  | T_PRINT STRING                       { act_print(lex_text($2)); }
  | T_RUN STRING                         { act_run(lex_text($2)); }
  | T_NV_READ NV_ITEM                    { act_nv_read($2, 0); }
  | T_NV_READ NV_ITEM NUMBER             { act_nv_read($2, u32($3)); }
  | T_NV_WRITE NV_ITEM arg_block         { act_nv_write($2, &arg_q); }
  | T_WAIT NUMBER                        { act_wait(u32($2)); }
  | T_MODE MODE_NAME                     { act_mode(u32($2)); }
  | T_INP PK_TYPE NUMBER                 { act_inp($2, u32($3)); }
  | T_OUTP PK_TYPE NUMBER NUMBER         { act_outp($2, u32($3), u32($4)); }
  | T_OPENLOG STRING                     { act_openlog(lex_text($2)); }
  | T_APPEND_LOG STRING                  { act_append_log(lex_text($2)); }
  | T_CLOSELOG                           { act_closelog(); }
  | T_KEY KEY_NAME                       { act_key(u32($2), 0); }
  | T_KEY_HOLD KEY_NAME                  { act_key(u32($2), 1); }
  | T_HS_LOCK LOCK_CMD                   { act_key_lock(u32($2)); }
  | T_DIAL STRING SRV_OPT                { act_dial(lex_text($2), u32($3)); }
  | T_DIAL_END                           { act_dial_end(); }
  | T_HELP                               { act_help("", -1); }
  | T_HELP STRING                        { act_help(lex_text($2), -1); }
  | T_HELP cmd_word                      { act_help(" ", $2); }
  | T_PAUSE                              { act_pause(); }
  | T_SER_RESET                          { act_ser_reset(); }
  | T_SER_REPORT                         { act_ser_report(); }
  | T_DIPSW NUMBER                       { act_dipsw(u32($2)); }
  | T_CARRIER STRING                     { act_carrier(lex_text($2)); }
  | T_LOAD_SYNTH NUMBER                  { act_loadsynth(u32($2)); }
  | T_SET_ATTN NUMBER                    { act_setattn(u32($2)); }
  | T_RXMUTE STRING                      { act_rxmute(lex_text($2)); }
  | T_TXMUTE STRING                      { act_txmute(lex_text($2)); }
  | T_ST STRING                          { act_st(lex_text($2)); }
  | T_SATON NUMBER                       { act_saton(u32($2)); }
  | T_SATOFF                             { act_satoff(); }
  | T_DTMF STRING                        { act_dtmf(lex_text($2)); }
  | T_COMP STRING                        { act_comp(lex_text($2)); }
  | T_RSSI                               { act_rssi(); }
  | T_RCVS1                              { act_rcvs1(); }
  | T_WSTS                               { act_wsts(); }
  | T_CDATA NUMBER NUMBER NUMBER NUMBER NUMBER NUMBER
      {
        const uint32_t bytes[6] = {u32($2), u32($3), u32($4), u32($5), u32($6), u32($7)};
        act_cdata(bytes);
      }
  | T_TERMINATE                          { act_terminate(); }
  | T_ERR_GET                            { act_err_get(); }
  | T_ERR_CLR NUMBER                     { act_err_clr(u32($2)); }
  | T_PCM_LB STRING                      { act_pcm_lb(lex_text($2)); }
  | T_PKT_LB STRING                      { act_pkt_lb(lex_text($2)); }
  | T_PARM_GET PARM_GROUP                { act_parm_get(u32($2)); }
  | T_PARM_SET NUMBER NUMBER             { act_parm_set(u32($2), u32($3)); }
  | T_CLS                                { clr_script_scr_func(); }
  | T_BEEP                               { act_beep(); }
  | T_MULTI_ADDR NUMBER                  { act_multi_addr(u32($2)); }
  | T_MULTI_ADDR                         { act_multi_addr_get(); }
  | T_MULTI_ADDR_SEARCH                  { act_multi_addr_srch(); }
  | T_GET_SCREEN                         { act_get_screen(); }
  | T_SEQ_NUMS                           { act_seq_nums(); }
  | T_SLEEP STRING                       { act_sleep(lex_text($2)); }
  | T_LOGMASK NUMBER                     { act_logmask(u32($2)); }
  | T_LOGGING STRING                     { act_logging(lex_text($2)); }
  | T_TIMESTAMP                          { act_timestamp(); }
  | T_SPC STRING                         { act_spc(lex_text($2)); }
  | T_PHONE_STATE                        { act_phone_state(); }
  | T_PILOT_SETS                         { act_pilot_sets(); }
  | T_TO_DATA_MODE                       { act_to_data_mode(); }
  ;

arg_block:
    '{' arg_list '}'
  ;

arg_list:
    %empty
  | arg
  | arg_list ',' arg
  ;

arg:
    NUMBER                               { queue_argument(kTokNumber, $1); }
  | STRING                               { queue_argument(kTokString, $1); }
  ;

cmd_word:
    T_PAUSE
  | T_WAIT
  | T_NV_READ
  | T_NV_WRITE
  | T_PRINT
  | T_MODE
  | T_PEEK
  | T_POKE
  | T_RUN
  | T_INP
  | T_OUTP
  | T_OPENLOG
  | T_CLOSELOG
  | T_APPEND_LOG
  | T_KEY
  | T_KEY_HOLD
  | T_HS_LOCK
  | T_DIAL
  | T_DIAL_END
  | T_HELP
  | T_SER_RESET
  | T_SER_REPORT
  | T_DIPSW
  | T_CARRIER
  | T_LOAD_SYNTH
  | T_SET_ATTN
  | T_RXMUTE
  | T_TXMUTE
  | T_ST
  | T_SATON
  | T_SATOFF
  | T_DTMF
  | T_COMP
  | T_RSSI
  | T_RCVS1
  | T_WSTS
  | T_CDATA
  | T_TERMINATE
  | T_ERR_GET
  | T_ERR_CLR
  | T_PCM_LB
  | T_PKT_LB
  | T_BEEP
  | T_PARM_GET
  | T_PARM_SET
  | T_CLS
  | T_MULTI_ADDR
  | T_MULTI_ADDR_SEARCH
  | T_GET_SCREEN
  | T_SEQ_NUMS
  | T_SLEEP
  | T_LOGMASK
  | T_LOGGING
  | T_TIMESTAMP
  | T_SPC
  | T_PHONE_STATE
  | T_PILOT_SETS
  | T_TO_DATA_MODE
  ;

%%
