#!/usr/bin/env bash
# Runs one harness on its seed corpus for a time:
#   run.sh HARNESS CORPUS SECONDS WORKDIR [libFuzzer options...]
# New inputs and any crash go to WORKDIR, never into the seed corpus. Exits
# non-zero when the harness found a fault.
set -euo pipefail
harness=$1 corpus=$2 seconds=$3 work=$4
shift 4
mkdir -p "$work/new"
cd "$work"
exec "$harness" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/" "$@" "$work/new" "$corpus"
