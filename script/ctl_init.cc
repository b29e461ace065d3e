/*
 * Passes the start-up call on to dipsw_fields_init, its only step.
 */
#include "script/ctl_init.h"

#include "script/kv_dipsw.h"

void ctl_init() { dipsw_fields_init(); }
