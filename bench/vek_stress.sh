#!/usr/bin/env bash
# The executive's stress test for as long as wanted:
#   bench/vek_stress.sh [SECONDS] [BUILD_DIR]
# SECONDS defaults to 600, BUILD_DIR to build-asan (any build with tests_core;
# a Debug build also checks the executive's invariants). Prints the hand-overs
# per second and fails when a ready task was not run for a second.
set -euo pipefail
secs=${1:-600}
build=${2:-$(dirname "$0")/../build-asan}
KV_VEK_STRESS_SECONDS=$secs exec "$build/core/tests_core" --gtest_filter='VekStress.*'
