#!/usr/bin/env bash
# One command for each thing a developer or a new user does on a fresh Debian machine:
#   ./run.sh test    install what is missing, build, run every test
#   ./run.sh demo    install what is missing, build, run two machines and a real copy
#   ./run.sh bench   install what is missing (lrzsz too), build, run the benchmark and the
#                    comparison with ZMODEM (BENCHMARKS.md)
# JOBS=N sets how many compilers and tests run at once (default: every core for the
# compilers, three tests a core, as most of a test's time is a simulated line's), for a
# machine that others share; QM_BUILD the build directory (default: build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QM_BUILD:-$here/build}
jobs=${JOBS:-$(nproc)}
case "$jobs" in
  ''|*[!0-9]*|0) echo "JOBS must be a number of 1 or more, not '$jobs'" >&2; exit 2 ;;
esac
testjobs=${JOBS:-$((3 * $(nproc)))}

need_pkgs() {
  local missing=()
  for p in g++ cmake make pkg-config libgtest-dev libzstd-dev attr time socat; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

# The benchmark runs lrzsz's sz/rz beside ours, as black boxes over the same cable.
need_lrzsz() {
  dpkg -s lrzsz >/dev/null 2>&1 && return 0
  echo "installing: lrzsz" >&2
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq lrzsz
}

do_build() {
  need_pkgs
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$jobs"
}

case "${1:-}" in
  test)
    do_build
    cd "$build" && ctest --output-on-failure -j"$testjobs" --timeout 600
    ;;
  demo)
    do_build
    shift
    exec "$here/demo/demo.sh" "$build" "$@"
    ;;
  bench)
    do_build
    need_lrzsz
    shift
    "$here/demo/bench.sh" "$build" "$@"
    exec "$here/demo/versus.sh" "$build"
    ;;
  build)
    do_build
    ;;
  *)
    echo "usage: [JOBS=N] $0 test | demo [--partition] | bench | build" >&2
    exit 2
    ;;
esac
