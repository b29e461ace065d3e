#!/usr/bin/env bash
# Runs every fuzz harness (or those named) for as long as asked, a few at a
# time, and reports each one's executions and coverage.
#   bench/fuzz.sh [-t SECONDS] [-j PARALLEL] [-b BUILD_DIR] [harness...]
# Builds build-fuzz with clang first when no build directory is given. New
# inputs go to BUILD_DIR/fuzz/long/NAME/new, crashes beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
seconds=300 parallel=4 build=""
while getopts "t:j:b:" o; do
  case $o in
    t) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    b) build=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ -z "$build" ]; then
  build=$top/build-fuzz
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug '-DKV_SANITIZE=address;undefined' -DKV_FUZZ=ON >/dev/null
  cmake --build "$build" -j "$parallel" --target $(ls "$top"/fuzz/corpus | sed 's/^/fuzz_/')
fi
names=("$@")
[ ${#names[@]} -eq 0 ] && mapfile -t names < <(ls "$top/fuzz/corpus")

run_one() {
  local n=$1 work=$build/fuzz/long/$1
  rm -rf "$work"
  mkdir -p "$work"
  if "$top/fuzz/run.sh" "$build/fuzz/fuzz_$n" "$top/fuzz/corpus/$n" "$seconds" "$work" \
    >"$work/log" 2>&1; then
    result=ok
  else
    result="FOUND ($(ls "$work" | grep -E '^(crash|leak|timeout|oom)-' | head -1))"
  fi
  local execs cov
  execs=$(sed -n 's/^stat::number_of_executed_units: //p' "$work/log")
  cov=$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$work/log" | tail -1)
  printf '%-8s %-6s execs %-10s %s  corpus %s\n' "$n" "$result" "${execs:-?}" "${cov:-?}" \
    "$(ls "$work/new" | wc -l)"
}

running=0
for n in "${names[@]}"; do
  run_one "$n" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
