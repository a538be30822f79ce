#!/usr/bin/env bash
# One command for each thing a developer or a new user does on a fresh Debian machine:
#   ./run.sh test    install what is missing, build, run every test
#   ./run.sh demo    install what is missing, build, run two machines and a real copy
#   ./run.sh bench   install what is missing (lrzsz, ckermit, zstd and libc6-dev too),
#                    build, run the benchmark and the comparison with ZMODEM and Kermit
#                    (BENCHMARKS.md); ./run.sh bench quick: both in a few minutes, for
#                    work on the scripts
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

# install_missing PACKAGE...: apt-get installs those that are not installed.
install_missing() {
  local missing=()
  for p in "$@"; do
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

need_pkgs() {
  install_missing g++ cmake make pkg-config libgtest-dev libzstd-dev attr time socat
}

# The benchmark runs lrzsz's sz/rz and C-Kermit beside ours, as black boxes over the
# same cable; zstd's command line measures the one-stream limit; libc6-dev holds the
# installed glibc headers that one case sends (a file missing from them is put back).
need_benchpkgs() {
  install_missing lrzsz ckermit zstd tar libc6-dev
  local bits
  bits=/usr/include/$(gcc -print-multiarch)/bits
  if [ ! -d "$bits" ] || dpkg --verify libc6-dev 2>/dev/null | grep -q " $bits/"; then
    echo "reinstalling: libc6-dev ($bits is incomplete)" >&2
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --reinstall libc6-dev
  fi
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
    need_benchpkgs
    shift
    "$here/demo/bench.sh" "$build" "$@"
    exec "$here/demo/versus.sh" "$build" "$@"
    ;;
  build)
    do_build
    ;;
  *)
    echo "usage: [JOBS=N] $0 test | demo [--partition] | bench [quick] | build" >&2
    exit 2
    ;;
esac
