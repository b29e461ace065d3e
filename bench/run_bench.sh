#!/usr/bin/env bash
# kv-run's command rate: a script of PEEKs against kv-sim --fast on a pty,
# commands per second, beside the framed-exchange baseline of link_bench.sh
# (the console's road and a minimal loop through a pty, zero-delay peer),
# measured in the same run. Three rounds each; medians.
# Usage: bench/run_bench.sh [build dir] [PEEKs]   (Release build, -DKV_BENCH=ON)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-bench}
peeks=${2:-10000}
rounds=${ROUNDS:-3}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON >/dev/null
cmake --build "$dir" -j8 --target kv-run kv-sim bench_link_exchange >/dev/null

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for ((i = 0; i < peeks; i++)); do echo "peek byte 1000:0000 1"; done >"$work/peeks.scr"
"$dir/kv-sim" --fast --quiet --link-file "$work/link" >/dev/null 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/link" ] && break; sleep 0.05; done
port=$(cat "$work/link")

rates=()
for ((r = 0; r < rounds; r++)); do
  t0=$(date +%s.%N)
  "$dir/kv-run" --port "$port" --protocol async "$work/peeks.scr" >"$work/out"
  t1=$(date +%s.%N)
  lines=$(wc -l <"$work/out")
  [ "$lines" -eq "$peeks" ] || { echo "kv-run: $lines result lines, $peeks expected" >&2; exit 1; }
  rates+=("$(python3 -c "print($peeks / ($t1 - $t0))")")
done
run=$(printf '%s\n' "${rates[@]}" | sort -g | sed -n "$(((rounds + 1) / 2))p")

base=$("$dir/bench/bench_link_exchange" "$peeks" "$rounds")
console=$(awk '/^console/ {print $(NF-1)}' <<<"$base")
loop=$(awk '/^baseline/ {print $(NF-1)}' <<<"$base")
echo "$base"
python3 - "$run" "$console" "$loop" "$peeks" <<'PY'
import sys
run, console, loop, peeks = (float(x) for x in sys.argv[1:])
print(f"kv-run, {int(peeks)} PEEKs against kv-sim --fast: {run:10.0f} commands/s")
print(f"ratio kv-run / console framed exchanges: {run / console:.2f}  (goal >= 0.7)")
print(f"ratio kv-run / tight loop:               {run / loop:.2f}")
PY
