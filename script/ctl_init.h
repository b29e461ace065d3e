// Wires the DIP switch and parameter screens in: the handlers of the DIP
// switch screen's fields.
// Called once at the start of the main task.
#pragma once

void ctl_init();
