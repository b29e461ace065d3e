// Wires the handset control, analog test, error log, DIP switch and
// parameter commands in: their actions into act_ext, their keys into the
// key map's hooks, and the handlers of the DIP switch screen's fields.
// Called once at the start of the main task.
#pragma once

void ctl_init();
