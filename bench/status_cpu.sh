#!/usr/bin/env bash
# kv's cost per exchange while it polls a simulated handset, beside
# bench/poll_baseline (the least a poller must do: the same framed exchanges,
# blocking reads, a 10.3 ms sleep per pass), all measured over the same
# interval, RUNS times (default 3); medians with min and max.
#   status:   kv on the status screen (6), kv-sim with the idle_cdma scenario;
#   messages: kv on the messages screen (3), kv-sim raising MSG_RATE debug
#             messages a second (default 50);
#   baseline: poll_baseline making the status screen's exchanges against its
#             own kv-sim with the idle_cdma scenario;
#   msgbase:  poll_baseline making the messages screen's exchanges (the message
#             request, again while messages wait, up to 5, then the time)
#             against its own kv-sim raising the same messages (same rate and
#             seed): the yardstick for the messages screen;
# each with kv-sim paced at 38400 bit/s and with --fast. Also kv idle without
# a handset. Per process: processor time (all its threads), context switches
# (voluntary and not, all threads), and the exchanges its kv-sim answered.
#   bench/status_cpu.sh [SECONDS] [BUILD_DIR] [RUNS]
set -euo pipefail
secs=${1:-20}
build=$(realpath "${2:-$(dirname "$0")/../build}")
runs=${3:-3}
src=$(realpath "$(dirname "$0")/..")
rate=${MSG_RATE:-50}
# shellcheck source=bench/lib.sh
. "$src/bench/lib.sh"
bench_init statbench
base="$build/bench/poll_baseline"
[ -x "$base" ] || { echo "build poll_baseline (-DKV_BENCH=ON) in $build" >&2; exit 2; }

declare -A pid
start_base() {  # name pass...
  local name=$1
  shift
  "$base" "$(cat "$dir/$name/link")" 100000 "$@" > /dev/null &
  bench_pids+=($!)
  pid[$name]=$!
}

names=()
for pace in paced fast; do
  opt=()
  [ "$pace" = fast ] && opt=(--fast)
  bench_sim "status-$pace" 38400 --seed 7 --scenario "$src/sim/scenarios/idle_cdma.scn" "${opt[@]}"
  bench_kv "status-$pace"
  pid[status-$pace]=${kv_pid[status-$pace]}
  bench_sim "messages-$pace" 38400 --seed 7 --message-rate "$rate" "${opt[@]}"
  bench_kv "messages-$pace" F3
  pid[messages-$pace]=${kv_pid[messages-$pace]}
  bench_sim "baseline-$pace" 38400 --seed 7 --scenario "$src/sim/scenarios/idle_cdma.scn" "${opt[@]}"
  start_base "baseline-$pace"
  bench_sim "msgbase-$pace" 38400 --seed 7 --message-rate "$rate" "${opt[@]}"
  start_base "msgbase-$pace" 1F:00:00*5,1D
  names+=("status-$pace" "messages-$pace" "baseline-$pace" "msgbase-$pace")
done
bench_kv idle
pid[idle]=${kv_pid[idle]}
sleep 3  # past start-up

out="$dir/results"
: > "$out"
for run in $(seq "$runs"); do
  declare -A u0 x0
  for n in "${names[@]}" idle; do u0[$n]=$(bench_usage "${pid[$n]}"); done
  for n in "${names[@]}"; do x0[$n]=$(bench_sim_requests "$n"); done
  sleep "$secs"
  for n in "${names[@]}" idle; do
    read -r c1 s1 <<< "$(bench_usage "${pid[$n]}")"
    read -r c0 s0 <<< "${u0[$n]}"
    x=0
    [ "$n" != idle ] && x=$(($(bench_sim_requests "$n") - ${x0[$n]}))
    echo "$n $run $((c1 - c0)) $((s1 - s0)) $x" >> "$out"
  done
done

# name run cpu_ns switches exchanges -> medians with min and max per name.
awk -v secs="$secs" '
function stats(name, key,   n, i, j, t, v) {
  n = cnt[name]
  for (i = 1; i <= n; i++) v[i] = val[name, key, i]
  for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
  return sprintf("%s [%s..%s]", fmt(v[int((n + 1) / 2)]), fmt(v[1]), fmt(v[n]))
}
function fmt(x) { return x >= 100 ? sprintf("%.0f", x) : x >= 10 ? sprintf("%.1f", x) : sprintf("%.3g", x) }
{
  n = ++cnt[$1]; order[$1] = order[$1] ? order[$1] : ++names
  val[$1, "cpu", n] = 100 * $3 / 1e9 / secs
  val[$1, "xps", n] = $5 / secs
  val[$1, "uspx", n] = $5 > 0 ? $3 / 1e3 / $5 : 0
  val[$1, "cspx", n] = $5 > 0 ? $4 / $5 : 0
  val[$1, "csps", n] = $4 / secs
}
END {
  printf "%d runs of %d s; median [min..max]\n", cnt["idle"], secs
  printf "%-16s %-24s %-22s %-24s %-20s\n", "", "% of a core", "exchanges/s", "us of CPU/exchange", "switches/exchange"
  for (name in order) list[order[name]] = name
  for (i = 1; i <= names; i++) {
    nm = list[i]
    if (nm == "idle") continue
    printf "%-16s %-24s %-22s %-24s %-20s\n", nm, stats(nm, "cpu"), stats(nm, "xps"), stats(nm, "uspx"), stats(nm, "cspx")
  }
  printf "%-16s %-24s switches/s %s\n", "idle (no port)", stats("idle", "cpu"), stats("idle", "csps")
  for (i = 1; i <= 2; i++) {
    pace = i == 1 ? "paced" : "fast"
    for (r = 1; r <= cnt["idle"]; r++) {
      b = val["baseline-" pace, "uspx", r]
      m = val["msgbase-" pace, "uspx", r]
      val["rs" pace, "x", r] = b > 0 ? val["status-" pace, "uspx", r] / b : 0
      val["rm" pace, "x", r] = m > 0 ? val["messages-" pace, "uspx", r] / m : 0
      val["rb" pace, "x", r] = b > 0 ? val["messages-" pace, "uspx", r] / b : 0
    }
    cnt["rs" pace] = cnt["rm" pace] = cnt["rb" pace] = cnt["idle"]
    printf "CPU per exchange over its baseline, %s: status %s, messages %s (over the status baseline %s)\n", pace, stats("rs" pace, "x"), stats("rm" pace, "x"), stats("rb" pace, "x")
  }
}' "$out"
