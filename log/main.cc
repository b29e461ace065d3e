// kvlog: reads, checks, converts and maps kv's log files offline.
#include "log/kvlog.h"

int main(int argc, char** argv) {
  kvlog_env env;
  return kvlog_main(argc, argv, env);
}
