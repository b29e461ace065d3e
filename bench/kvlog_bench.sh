#!/usr/bin/env bash
# kvlog's reading rate and memory beside `cat FILE > /dev/null` over the same
# generated log file, in the same run (the file is read once first so that
# all of them read it from the page cache), and a check that kvlog's output
# of that file is the one it has always been.
#   bench/kvlog_bench.sh [MEBIBYTES] [BUILD_DIR]
# BUILD_DIR must be configured with -DKV_BENCH=ON (a release build). There
# are three rounds, each running cat, summary and export one after another;
# a command's ratio in a round is cat's wall time over its own, and the
# median [min..max] of the three rounds is shown, with the processor time
# (user + system, all threads) of its median round and its largest resident
# memory.
set -euo pipefail
mib=${1:-1024}
build=$(realpath "${2:-$(dirname "$0")/../build}")
cmake --build "$build" --target kvlog bench_kvlog_gen >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$build/bench/bench_kvlog_gen" drive.log "$mib"
bytes=$(stat -c %s drive.log)
cat drive.log > /dev/null

# The output of the generated 1024 MiB file, byte for byte (sha256).
declare -A want=(
  [summary]=f2b51ef738035b608acecf01e379f95ce7ffbaacfcdf540d6f23632e22c3090a
  [export_csv]=9c8e7d2e462b4ee4f6d6b1228426360f369d69091cca1502dc9ef4d0bd8fa9d3
  [export_jsonl]=28ea81ee038e6506b79ff566160103afd6a2906d6b3e6f8bf065c62058a67f4a
)
declare -A cmd=(
  [cat]="cat drive.log"
  [summary]="$build/kvlog summary drive.log"
  [export_csv]="$build/kvlog export --format csv drive.log"
  [export_jsonl]="$build/kvlog export --format jsonl drive.log"
)
same=0
for name in summary export_csv export_jsonl; do
  got=$(${cmd[$name]} | sha256sum | cut -d' ' -f1)
  if [ "$mib" != 1024 ]; then
    echo "output $name: $got"
  elif [ "$got" = "${want[$name]}" ]; then
    echo "output $name: the same as always"
  else
    echo "output $name: DIFFERS ($got)"
    same=1
  fi
done

# Lines "ROUND NAME wall cpu max-rss-KiB".
for round in 1 2 3; do
  for name in cat summary export_csv; do
    # The wall time to the microsecond (time's own has hundredths of a
    # second only, a sixth of cat's); processor time and memory from time.
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    /usr/bin/time -f "%U %S %M" -o run.time ${cmd[$name]} > /dev/null
    end=$(date +%s%N)
    read -r user sys kib < run.time
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')
    echo "$round $name $secs $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $kib"
  done
done > results

awk -v bytes="$bytes" -v loadavg="$(cut -d' ' -f1-3 /proc/loadavg)" '
  function sort3(a,   t) {
    if (a[1] > a[2]) { t = a[1]; a[1] = a[2]; a[2] = t }
    if (a[2] > a[3]) { t = a[2]; a[2] = a[3]; a[3] = t }
    if (a[1] > a[2]) { t = a[1]; a[1] = a[2]; a[2] = t }
  }
  { secs[$1, $2] = $3; cpu[$1, $2] = $4; if ($5 > rss[$2]) rss[$2] = $5 }
  END {
    printf "file: %.0f MiB, load average %s; median [min..max] of 3 rounds\n", bytes / 1048576, loadavg
    split("cat summary export_csv", names, " ")
    for (i = 1; i <= 3; ++i) {
      n = names[i]
      for (r = 1; r <= 3; ++r) {
        w[r] = secs[r, n]
        x[r] = (secs[r, n] > 0) ? secs[r, "cat"] / secs[r, n] : 0
      }
      sort3(w)
      sort3(x)
      for (r = 1; r <= 3; ++r) if (secs[r, n] == w[2]) mid = r
      printf "%-11s %6.3f s [%.3f..%.3f] %6.0f MB/s  %5.2f x cat [%.2f..%.2f]  cpu %5.2f s  max RSS %5.1f MB\n",
             n, w[2], w[1], w[3], (w[2] > 0) ? bytes / w[2] / 1e6 : 0, x[2], x[1], x[3],
             cpu[mid, n], rss[n] / 1024
    }
  }' results
exit "$same"
