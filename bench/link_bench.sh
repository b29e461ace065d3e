#!/usr/bin/env bash
# Link benchmarks, each beside its baseline in the same run:
#   1. FCS-16 and framing throughput against a slicing-by-8 CRC of the same
#      polynomial over the same buffer;
#   2. framed exchanges per second through a pty against a zero-delay peer,
#      the console's road against a minimal tight loop.
# Usage: bench/link_bench.sh [build dir]   (Release build with -DKV_BENCH=ON)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-bench}
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON >/dev/null
cmake --build "$dir" -j8 --target bench_link_fcs bench_link_exchange >/dev/null

echo "== FCS-16 and framing, 943-byte packet"
"$dir/bench/bench_link_fcs" --benchmark_format=json --benchmark_min_time=0.2 2>/dev/null |
  python3 -c '
import json, sys
runs = {b["name"]: b["bytes_per_second"] for b in json.load(sys.stdin)["benchmarks"]}
base = runs["BM_slice8"]
for name, bps in runs.items():
    print(f"{name:18s} {bps / 1e6:10.1f} MB/s   {bps / base:6.3f} x slicing-by-8")
'
echo "== framed exchanges through a pty"
"$dir/bench/bench_link_exchange" "${EXCHANGES:-20000}" "${ROUNDS:-5}"
