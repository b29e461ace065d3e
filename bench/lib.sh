# shellcheck shell=bash
# What the bench shell scripts share (source it after `set -euo pipefail`):
# a scratch folder and a tmux server of the script's own, removed at exit;
# kv-sim on a pty with a kv.ini beside it naming the pty; kv in a detached
# 80x25 tmux window; processor time and context switches from /proc; a
# `sleep` baseline over the same interval.
#
#   bench_init TAG           $dir (scratch), $sock (tmux server); cleanup at exit
#   bench_sim NAME RATE OPT  kv-sim on a pty at RATE bit/s with OPT..., output in
#                            $dir/NAME.sim.err; $dir/NAME/kv.ini names its pty
#   bench_kv NAME KEYS...    $kv_bin (default $build/kv) in tmux window NAME, in
#                            $dir/NAME (kv.ini without a handset unless there is
#                            one), with $BENCH_KV_ENV; KEYS once it shows its
#                            key line, $BENCH_KEY_GAP seconds apart
#   bench_pids+=(PID)        more processes to end at exit

bench_pids=()
declare -A sim_pid kv_pid

bench_init() {
  dir=$(mktemp -d)
  sock="kv$1$$"
  trap bench_cleanup EXIT
}

bench_gone() { ! kill -0 "$1" 2>/dev/null; }
bench_cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  local p
  for p in "${sim_pid[@]}" "${bench_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  # kv saves its setup as it ends: its folder goes only after that.
  for p in "${kv_pid[@]}"; do bench_wait 10 bench_gone "$p" || true; done
  rm -rf "$dir"
}

# Waits up to SECONDS for COMMAND... to succeed; false if it never does.
bench_wait() {
  local secs=$1 i
  shift
  for ((i = 0; i < secs * 20; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

bench_sim() {  # name rate kv-sim-options...
  local name=$1 rate=$2 ini_rate
  shift 2
  case "$rate" in
    38400) ini_rate=38.4k ;;
    115200) ini_rate=115.2k ;;
    *) echo "rate: 38400 or 115200" >&2; exit 2 ;;
  esac
  mkdir -p "$dir/$name"
  # shellcheck disable=SC2154  # the script sets $build
  "$build/kv-sim" --pty --link-file "$dir/$name/link" --rate "$rate" --quiet "$@" \
    >"$dir/$name.sim.err" 2>&1 &
  sim_pid[$name]=$!
  bench_wait 10 test -s "$dir/$name/link" || { echo "kv-sim $name: no pty" >&2; exit 1; }
  printf 'model kv_lite\nprotocol async\nasync_baudrate %s\nhandset_port %s\n' "$ini_rate" \
    "$(cat "$dir/$name/link")" >"$dir/$name/kv.ini"
}

bench_key_line() { tmux -L "$sock" capture-pane -p -t "s:$1" 2>/dev/null | grep -q 'F1:Hlp'; }

bench_kv() {  # name keys...
  local name=$1 k
  shift
  mkdir -p "$dir/$name"
  [ -f "$dir/$name/kv.ini" ] ||
    printf 'model kv_lite\nprotocol async\nhandset_port /dev/kv-no-such-port\n' >"$dir/$name/kv.ini"
  local cmd="exec env ${BENCH_KV_ENV:-} ${kv_bin:-$build/kv}"
  if tmux -L "$sock" has-session 2>/dev/null; then
    tmux -L "$sock" new-window -d -t s: -n "$name" -c "$dir/$name" "$cmd"
  else
    tmux -L "$sock" -f /dev/null new-session -d -s s -n "$name" -x 80 -y 25 -c "$dir/$name" "$cmd"
    tmux -L "$sock" set-option -g status off >/dev/null
  fi
  kv_pid[$name]=$(tmux -L "$sock" list-panes -t "s:$name" -F '#{pane_pid}')
  [ $# -eq 0 ] && return 0
  # Keys only once kv shows its key line (earlier ones would be lost).
  bench_wait 10 bench_key_line "$name" || { echo "kv $name: no key line" >&2; exit 1; }
  for k in "$@"; do
    tmux -L "$sock" send-keys -t "s:$name" "$k"
    sleep "${BENCH_KEY_GAP:-0}"
  done
}

bench_screen() { tmux -L "$sock" capture-pane -p -t "s:$1"; }

# User and system clock ticks of a process (and, with "all", of its waited-for children).
bench_ticks() {
  if [ "${2:-}" = all ]; then
    awk '{print $14 + $15 + $16 + $17}' "/proc/$1/stat"
  else
    awk '{print $14 + $15}' "/proc/$1/stat"
  fi
}

# "CPU_NS SWITCHES": processor nanoseconds and context switches (voluntary and
# not) of all threads of a process.
bench_usage() {
  local cpu=0 cs=0 t
  for t in /proc/"$1"/task/*; do
    cpu=$((cpu + $(awk '{print $1}' "$t/schedstat" 2>/dev/null || echo 0)))
    cs=$((cs + $(awk '/ctxt_switches/ {n += $2} END {print n + 0}' "$t/status" 2>/dev/null || echo 0)))
  done
  echo "$cpu $cs"
}

# Requests the kv-sim NAME has received so far (it says on SIGUSR1).
bench_sim_said() { grep -c 'kv-sim handset:' "$1" 2>/dev/null || true; }
bench_sim_said_more() { [ "$(bench_sim_said "$1")" -gt "$2" ]; }
bench_sim_requests() {
  local f="$dir/$1.sim.err" before
  before=$(bench_sim_said "$f")
  kill -USR1 "${sim_pid[$1]}"
  bench_wait 2 bench_sim_said_more "$f" "$before" || true
  grep 'kv-sim handset:' "$f" | tail -1 | sed 's/.*received \([0-9]*\).*/\1/'
}

# The baseline: a shell that sleeps SECONDS and then writes its own and its
# child's /proc stat to FILE; bench_sleep_ticks FILE reads its ticks after.
bench_sleep_start() {
  sh -c "sleep $1; cat /proc/\$\$/stat" >"$2" &
  # shellcheck disable=SC2034  # the caller waits for it
  bench_sleep_pid=$!
}
bench_sleep_ticks() { awk '{print $14 + $15 + $16 + $17}' "$1"; }
