#!/usr/bin/env bash
# What the key task's repaints cost per exchange, for two builds side by side
# over the same intervals: each kv on the main screen with every handset
# window on (or on the screen KEYS choose) against its own kv-sim paced at
# 38400 bit/s. The key task's thread is the one that writes the terminal
# (found with strace). Per build: processor time per exchange of all threads
# and of the key task, the key task's wake-ups a second, exchanges a second;
# medians of RUNS intervals with min and max.
#   bench/repaint_cpu.sh [SECONDS] [BASE_BUILD] [BUILD] [RUNS]
#   KEYS="F3" bench/repaint_cpu.sh ...   (screen 3 instead)
#   SIM_OPTS="--fast --message-rate 50" ...  (more options for both kv-sims)
set -euo pipefail
secs=${1:-30}
base_build=$(realpath "${2:?the baseline build folder}")
build=$(realpath "${3:-$(dirname "$0")/../build}")
runs=${4:-3}
keys=${KEYS:-F4 Right Right Right Down Down O Right O}
command -v strace >/dev/null || { echo "needs strace" >&2; exit 2; }
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"
bench_init repaint

declare -A key_tid
# shellcheck disable=SC2086  # the keys are words
for name in base new; do
  # shellcheck disable=SC2086  # the options are words
  bench_sim "$name" 38400 --seed 7 ${SIM_OPTS:-}
  if [ "$name" = base ]; then kv_bin=$base_build/kv; else kv_bin=$build/kv; fi
  BENCH_KEY_GAP=0.3 bench_kv "$name" $keys
done
sleep 3  # past start-up
for name in base new; do
  timeout 2 strace -f -e trace=write -o "$dir/$name.strace" -p "${kv_pid[$name]}" >/dev/null 2>&1 || true
  key_tid[$name]=$(awk '/write\(1,/ {print $1}' "$dir/$name.strace" | sort | uniq -c | sort -rn |
    awk 'NR == 1 {print $2}')
  [ -n "${key_tid[$name]}" ] || { echo "kv $name: no thread writes the terminal" >&2; exit 1; }
done
sleep 1
thread() {  # pid tid -> "CPU_NS SWITCHES"
  local t="/proc/$1/task/$2"
  echo "$(awk '{print $1}' "$t/schedstat") $(awk '/ctxt_switches/ {n += $2} END {print n}' "$t/status")"
}
results="$dir/results"
for ((r = 1; r <= runs; r++)); do
  declare -A a0 k0 q0
  for name in base new; do
    a0[$name]=$(bench_usage "${kv_pid[$name]}")
    k0[$name]=$(thread "${kv_pid[$name]}" "${key_tid[$name]}")
    q0[$name]=$(bench_sim_requests "$name")
  done
  sleep "$secs"
  for name in base new; do
    read -r ac0 _ <<<"${a0[$name]}"
    read -r ac1 _ <<<"$(bench_usage "${kv_pid[$name]}")"
    read -r kc0 ks0 <<<"${k0[$name]}"
    read -r kc1 ks1 <<<"$(thread "${kv_pid[$name]}" "${key_tid[$name]}")"
    q1=$(bench_sim_requests "$name")
    echo "$name $r $((ac1 - ac0)) $((kc1 - kc0)) $((ks1 - ks0)) $((q1 - q0[$name]))" >>"$results"
  done
done
echo "$runs intervals of $secs s, kv-sim at 38400 bit/s, keys: $keys; median [min..max]"
awk -v secs="$secs" '
  function stats(key,   n, i, j, t, v, lo, hi, med) {
    n = cnt[key]
    for (i = 1; i <= n; i++) v[i] = val[key, i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
    med = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    return sprintf("%.3g [%.3g..%.3g]", med, v[1], v[n])
  }
  function put(key, x) { val[key, ++cnt[key]] = x }
  {
    ex = $6 > 0 ? $6 : 1
    put($1 "all", $3 / 1e3 / ex); put($1 "key", $4 / 1e3 / ex); put($1 "wakes", $5 / secs)
    put($1 "exch", $6 / secs); r[$1, $2] = $4 / ex
  }
  END {
    printf "%-6s %-26s %-26s %-22s %s\n", "", "us CPU/exchange, all", "us CPU/exchange, key task", "key wake-ups/s", "exchanges/s"
    for (b = 0; b < 2; b++) {
      name = b ? "new" : "base"
      printf "%-6s %-26s %-26s %-22s %s\n", name, stats(name "all"), stats(name "key"), stats(name "wakes"), stats(name "exch")
    }
    for (i = 1; i <= cnt["newkey"]; i++) put("ratio", r["base", i] > 0 ? r["new", i] / r["base", i] : 0)
    printf "key task per exchange, new / base: %s\n", stats("ratio")
  }' "$results"
