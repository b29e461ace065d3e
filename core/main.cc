/*
 * Hands the whole run to kv_main and returns its result as the exit status.
 */
#include "core/kv.h"

int main(int argc, char** argv) { return kv_main(argc, argv); }
