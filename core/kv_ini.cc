// Replaced by the configuration module.
#include "core/kv_ini.h"

bool ini_init_from_file() { return false; }
int proc_cmd_line(int argc, char**) { return argc; }
