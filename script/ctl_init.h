// Wires the handset control, analog test, error log, DIP switch and
// parameter commands in: their actions into act_ext, their keys into the
// key map's hooks, and the fields of screens 22, 24, 25, 27 and 28 into the
// screen tables. Called once at the start of the main task, before the
// screen tables are assembled.
#pragma once

void ctl_init();
