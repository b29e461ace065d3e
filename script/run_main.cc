/*
 * Passes the command line to kv_run_main and returns its result.
 */
#include "script/kv_run.h"

int main(int argc, char** argv) { return kv_run_main(argc, argv); }
