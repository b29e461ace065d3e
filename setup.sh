#!/usr/bin/env bash
# Set-up, build and run for kv on Debian 12.
#   ./setup.sh demo   install what is missing, build, run kv against the simulated handset
#   ./setup.sh test   install what is missing, build with sanitizers, run every test
set -euo pipefail
cd "$(dirname "$0")"
top=$PWD

packages=(build-essential cmake ninja-build pkg-config git bison
  libncurses-dev libfreetype-dev libfontconfig-dev libsdl2-dev libpng-dev
  libexpat1-dev libbrotli-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev tmux ser2net fonts-wine python3 python3-pyte
  libxml2-utils strace valgrind clang-format-14 clang clang-14 libclang-rt-14-dev)

install_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

jobs=$(nproc)

build() {  # build DIR TARGETS [cmake options...]; TARGETS "all" or a list
  local dir=$1 targets=$2; shift 2
  cmake -S "$top" -B "$top/$dir" -G Ninja "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$top/$dir" -j "$jobs" --target $targets
}

case "${1:-}" in
  demo)
    install_packages
    build build all -DCMAKE_BUILD_TYPE=RelWithDebInfo
    mkdir -p demo
    [ -f demo/kv.ini ] || cat > demo/kv.ini <<'INI'
; kv settings for the demonstration: the built-in simulated handset
model kv_lite
protocol async
async_baudrate 38.4k
handset_port sim
nav_port sim
INI
    # HELP NV_READ and HELP NV_WRITE read these from the current folder.
    cp -n nv/help/nvread.hlp nv/help/nvwrite.hlp demo/ 2>/dev/null || true
    cd demo
    exec "$top/build/kv"
    ;;
  test)
    install_packages
    export LANG=C.UTF-8 LC_ALL=C.UTF-8
    build build-asan all -DCMAKE_BUILD_TYPE=Debug -DKV_WERROR=ON '-DKV_SANITIZE=address;undefined'
    # Tests that run kv and kv-sim as processes against a paced line measure
    # real time: they run after the others, a few at a time, so that fifteen
    # sanitizer test programs beside them do not starve their peers.
    live='Tmux|tmux_test|EndToEnd|analyzer_e2e|FaultRun|KvRun|KvProcess|Program|Pacing|LinkRealtime|Ser2net'
    # The soaks load the machine with busy processes on purpose: they run last,
    # one at a time.
    (cd build-asan && ctest -j "$jobs" --output-on-failure --timeout 300 -E "$live|Soak" &&
      ctest -j 4 --output-on-failure --timeout 300 -R "$live" -E Soak &&
      ctest -j 1 --output-on-failure --timeout 300 -R Soak)
    # Interrupt level and the task thread run at once: the executive's tests
    # also run under ThreadSanitizer.
    build build-tsan tsan_tests -DCMAKE_BUILD_TYPE=Debug -DKV_WERROR=ON -DKV_SANITIZE=thread
    (cd build-tsan && ctest -j "$jobs" --output-on-failure --timeout 300 -L '^(core|platform|link)$')
    # The same tree with clang: every target must build, and the fuzz
    # harnesses run a few seconds each on their seed corpora.
    build build-fuzz all -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug -DKV_WERROR=ON '-DKV_SANITIZE=address;undefined' -DKV_FUZZ=ON
    (cd build-fuzz && ctest -j "$jobs" --output-on-failure --timeout 300 -L '^fuzz$')
    ;;
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac
