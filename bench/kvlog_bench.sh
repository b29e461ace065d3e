#!/usr/bin/env bash
# kvlog's reading rate and memory beside `cat FILE > /dev/null` over the same
# generated log file, in the same run (the file is read once first so that
# all of them read it from the page cache).
#   bench/kvlog_bench.sh [MEBIBYTES] [BUILD_DIR]
# BUILD_DIR must be configured with -DKV_BENCH=ON (a release build). Each
# command runs five times; the best wall time counts, the largest resident
# memory is shown, and the processor time (user + system, all threads) of the
# best run too, since on a busy machine the wall time also counts waiting.
set -euo pipefail
mib=${1:-1024}
build=$(realpath "${2:-$(dirname "$0")/../build}")
cmake --build "$build" --target kvlog bench_kvlog_gen >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file=$dir/drive.log
"$build/bench/bench_kvlog_gen" "$file" "$mib"
bytes=$(stat -c %s "$file")
cat "$file" > /dev/null

# run NAME COMMAND...: "NAME best-wall cpu-of-that-run max-rss-KiB"
run() {
  local name=$1; shift
  local best="" cpu="" rss=0
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e %U %S %M" -o "$dir/time" "$@" > /dev/null
    read -r secs user sys kib < "$dir/time"
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$secs
      cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
    fi
    [ "$kib" -gt "$rss" ] && rss=$kib
  done
  echo "$name $best $cpu $rss"
}

{
  run cat cat "$file"
  run summary "$build/kvlog" summary "$file"
  run export_csv "$build/kvlog" export --format csv "$file"
} > "$dir/results"

awk -v bytes="$bytes" '
  { secs[$1] = $2; cpu[$1] = $3; rss[$1] = $4 }
  END {
    printf "file: %.0f MiB, load average %s\n", bytes / 1048576, load
    split("cat summary export_csv", names, " ")
    for (i = 1; i <= 3; ++i) {
      n = names[i]
      rate = (secs[n] > 0) ? bytes / secs[n] / 1e6 : 0
      ratio = (secs[n] > 0) ? secs["cat"] / secs[n] : 0
      printf "%-11s %6.2f s %7.0f MB/s %5.2f x cat   cpu %6.2f s   max RSS %5.1f MB\n",
             n, secs[n], rate, ratio, cpu[n], rss[n] / 1024
    }
  }' load="$(cut -d' ' -f1-3 /proc/loadavg)" "$dir/results"
