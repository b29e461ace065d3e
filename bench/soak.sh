#!/usr/bin/env bash
# kv under load for as long as wanted: the soak tests (the in-process handset
# answering at once, then kv-sim on a pty with dropped answers and bad frame
# checks), each for MINUTES/2, with BUSY low-priority busy processes.
#   bench/soak.sh [MINUTES] [BUILD_DIR] [BUSY]
# MINUTES defaults to 30, BUILD_DIR to build (any build with tests_screen, kv
# and kv-sim), BUSY to 4. Fails when the status screen's time field stands
# still for 10 s or the stall watch writes kv.stall.
set -euo pipefail
mins=${1:-30}
build=${2:-$(dirname "$0")/../build}
KV_SOAK_SECONDS=$((mins * 30)) KV_SOAK_BUSY=${3:-4} \
  exec "$build/screen/tests_screen" --gtest_filter='Soak.*'
