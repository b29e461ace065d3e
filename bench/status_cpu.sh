#!/usr/bin/env bash
# kv's cost per exchange while it polls a simulated handset, beside
# bench/poll_baseline (the least a poller must do: the same framed exchanges,
# blocking reads, a 10.3 ms sleep per pass), all measured over the same
# interval, RUNS times (default 3); medians with min and max.
#   status:   kv on the status screen (6), kv-sim with the idle_cdma scenario;
#   messages: kv on the messages screen (3), kv-sim raising MSG_RATE debug
#             messages a second (default 50);
#   baseline: poll_baseline against its own kv-sim;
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
dir=$(mktemp -d)
sock="kvstatbench$$"
sims=()
others=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  for p in "${sims[@]}" "${others[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
base="$build/bench/poll_baseline"
[ -x "$base" ] || { echo "build poll_baseline (-DKV_BENCH=ON) in $build" >&2; exit 2; }

# Processor nanoseconds and context switches of a process, all threads.
usage() {
  local cpu=0 cs=0 t
  for t in /proc/"$1"/task/*; do
    cpu=$((cpu + $(awk '{print $1}' "$t/schedstat" 2>/dev/null || echo 0)))
    cs=$((cs + $(awk '/ctxt_switches/ {n += $2} END {print n + 0}' "$t/status" 2>/dev/null || echo 0)))
  done
  echo "$cpu $cs"
}
# Requests a kv-sim has received so far.
received() {
  local f="$dir/$1.sim.err" before
  before=$(grep -c 'kv-sim handset' "$f" 2>/dev/null || true)
  kill -USR1 "${simpid[$1]}"
  for _ in $(seq 100); do
    [ "$(grep -c 'kv-sim handset' "$f" 2>/dev/null || true)" -gt "$before" ] && break
    sleep 0.02
  done
  grep 'kv-sim handset' "$f" | tail -1 | sed 's/.*received \([0-9]*\).*/\1/'
}

declare -A simpid
start_sim() {  # name, extra kv-sim options...
  local name=$1
  shift
  mkdir -p "$dir/$name"
  "$build/kv-sim" --pty --link-file "$dir/$name/link" --rate 38400 --seed 7 --quiet "$@" \
    >"$dir/$name.sim.err" 2>&1 &
  sims+=($!)
  simpid[$name]=$!
  for _ in $(seq 100); do [ -s "$dir/$name/link" ] && break; sleep 0.05; done
  printf 'model kv_lite\nprotocol async\nasync_baudrate 38.4k\nhandset_port %s\n' \
    "$(cat "$dir/$name/link")" > "$dir/$name/kv.ini"
}

declare -A pid
start_kv() {  # name, keys...
  local name=$1
  shift
  mkdir -p "$dir/$name"
  [ -f "$dir/$name/kv.ini" ] ||
    printf 'model kv_lite\nprotocol async\nhandset_port /dev/kv-no-such-port\n' > "$dir/$name/kv.ini"
  if tmux -L "$sock" has-session 2>/dev/null; then
    tmux -L "$sock" new-window -d -t s: -n "$name" -c "$dir/$name" "exec $build/kv"
  else
    tmux -L "$sock" -f /dev/null new-session -d -s s -n "$name" -x 80 -y 25 -c "$dir/$name" \
      "exec $build/kv"
    tmux -L "$sock" set-option -g status off >/dev/null
  fi
  for k in "$@"; do tmux -L "$sock" send-keys -t "s:$name" "$k"; done
  pid[$name]=$(tmux -L "$sock" list-panes -t "s:$name" -F '#{pane_pid}')
}
start_base() {  # name
  "$base" "$(cat "$dir/$1/link")" 100000 > /dev/null &
  others+=($!)
  pid[$1]=$!
}

names=()
for pace in paced fast; do
  opt=()
  [ "$pace" = fast ] && opt=(--fast)
  start_sim "status-$pace" --scenario "$src/sim/scenarios/idle_cdma.scn" "${opt[@]}"
  start_kv "status-$pace"
  start_sim "messages-$pace" --message-rate "$rate" "${opt[@]}"
  start_kv "messages-$pace" F3
  start_sim "baseline-$pace" --scenario "$src/sim/scenarios/idle_cdma.scn" "${opt[@]}"
  start_base "baseline-$pace"
  names+=("status-$pace" "messages-$pace" "baseline-$pace")
done
start_kv idle
sleep 3  # past start-up

out="$dir/results"
: > "$out"
for run in $(seq "$runs"); do
  declare -A u0 x0
  for n in "${names[@]}" idle; do u0[$n]=$(usage "${pid[$n]}"); done
  for n in "${names[@]}"; do x0[$n]=$(received "$n"); done
  sleep "$secs"
  for n in "${names[@]}" idle; do
    read -r c1 s1 <<< "$(usage "${pid[$n]}")"
    read -r c0 s0 <<< "${u0[$n]}"
    x=0
    [ "$n" != idle ] && x=$(($(received "$n") - ${x0[$n]}))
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
      rs[r] = b > 0 ? val["status-" pace, "uspx", r] / b : 0
      rm[r] = b > 0 ? val["messages-" pace, "uspx", r] / b : 0
    }
    for (r = 1; r <= cnt["idle"]; r++) { val["rs" pace, "x", r] = rs[r]; val["rm" pace, "x", r] = rm[r] }
    cnt["rs" pace] = cnt["rm" pace] = cnt["idle"]
    printf "CPU per exchange over the baseline, %s: status %s, messages %s\n", pace, stats("rs" pace, "x"), stats("rm" pace, "x")
  }
}' "$out"
