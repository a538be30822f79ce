#!/usr/bin/env bash
# Side by side with ZMODEM: the same data over the same simulated null-modem cable,
# once with lrzsz's sz/rz and once with a whole command of ours, in one run. Prints
# the ratio ZMODEM's time / ours (above 1: we are faster) and the share of the line
# rate each reaches.
# Usage: versus.sh BUILD_DIR
#   VERSUS_ONLY=RE   only the cases whose row matches the extended regular expression
#   VERSUS_JOBS=N    cases run N at a time (default 7, all of them): each runs its
#                    three programs side by side, with their own machines and cables,
#                    and they spend their time waiting on the line
# Writes its table as the section "Side by side with ZMODEM" of BENCHMARKS.md (not
# when VERSUS_ONLY is set). sz and rz are run as they come, black boxes over the pty.
set -euo pipefail
build=$(cd "$1" && pwd); shift
only=${VERSUS_ONLY:-}
jobs=${VERSUS_JOBS:-7}
bin=$build
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/BENCHMARKS.md
. "$here/demo/benchlib.sh" versus
for t in sz rz; do
  command -v "$t" > /dev/null || { note "versus: $t is needed (Debian package lrzsz)"; exit 1; }
done

DROPSEED=5      # the faulty cable's seed: the same faults for both programs
ZTIMEOUT=3600   # s: a ZMODEM run that hangs is cut off here and shown as such

# ---- the data, the same bytes for both programs of a case ----

rnd() { head -c "$2" /dev/urandom > "$1"; }
random256() { mkdir -p "$1"; rnd "$1/random.bin" 262144; }
headers256() {  # C headers of this machine, always in the same order
  mkdir -p "$1"
  # head stops reading early, so cat ends on a broken pipe: not a failure here
  find /usr/include -name '*.h' -type f | LC_ALL=C sort | xargs cat 2>/dev/null |
    head -c 262144 > "$1/headers.h" || true
}
text200() {  # 200 header files of this machine, each whole, in a few directories
  local i=0 f
  while read -r f; do
    mkdir -p "$1/T$((i / 50))"
    cp "$f" "$1/T$((i / 50))/$(basename "$f" .h)_$i.h"
    i=$((i + 1))
  done < <(find /usr/include -name '*.h' -type f -size +1k -size -16k | LC_ALL=C sort | head -200)
}
tiny2000() {  # 2000 files of 100 to 300 bytes in 20 directories
  local d i
  for d in $(seq 1 20); do
    mkdir -p "$1/D$d"
    for i in $(seq 1 100); do rnd "$1/D$d/f$i.dat" $((100 + (d * 100 + i) * 37 % 201)); done
  done
}
tree3000() {
  local d i
  for d in $(seq 1 30); do
    mkdir -p "$1/D$d"
    for i in $(seq 1 100); do echo "$d $i" > "$1/D$d/f$i.txt"; done
  done
}

# ---- one run of one program ----

# cablestart DIR BAUD FAULTS...: a serial cable between DIR/a:com1 and DIR/b:com1;
# its pid in $cable.
cablestart() {
  local w=$1 baud=$2; shift 2
  "$bin/qmcable" serial --baud "$baud" "$@" "$w/a:com1" "$w/b:com1" > "$w/cable.out" 2>&1 &
  cable=$!
  for _ in $(seq 100); do grep -q 'qmcable ready' "$w/cable.out" && break; sleep 0.1; done
}
cablestop() { kill -TERM "$cable" 2>/dev/null || true; wait "$cable" 2>/dev/null || true; }

# zrun DIR BAUD FAULTS...: sz in DIR/a/drive_c/BENCH sends every file below it to rz
# in DIR/b/drive_c/BENCH; the seconds sz took, or "hung".
zrun() {
  local w=$1 baud=$2; shift 2
  cablestart "$w" "$baud" "$@"
  mkdir -p "$w/b/drive_c/BENCH"
  local la=$w/a/dosdevices/com1 lb=$w/b/dosdevices/com1
  (cd "$w/b/drive_c/BENCH" && exec timeout "$ZTIMEOUT" rz -y -q < "$lb" > "$lb" 2> "$w/rz.err") &
  local rzpid=$!
  local t0 t1 rc=0
  t0=$(date +%s.%N)
  local list=()
  mapfile -t list < <(cd "$w/a/drive_c/BENCH" && find . -type f | LC_ALL=C sort | sed 's|^\./||')
  (cd "$w/a/drive_c/BENCH" && exec timeout "$ZTIMEOUT" sz -f -q "${list[@]}" < "$la" > "$la" \
     2> "$w/sz.err") || rc=$?
  t1=$(date +%s.%N)
  wait "$rzpid" 2>/dev/null || true
  cablestop
  if [ "$rc" -ne 0 ] || ! diff -r -q "$w/a/drive_c/BENCH" "$w/b/drive_c/BENCH" > /dev/null 2>&1; then
    echo "failed"
  else
    awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.1f", b-a}'
  fi
}

# orun DIR LINK BAUD MODE FAULTS...: a Target in DIR/b and a Source in DIR/a with a
# batch job sending C:\BENCH; the seconds of the Source's whole command, or "failed".
# MODE: fast (two programs of ours as they come), or off (the Target's extensions
# switched off: both speak the original protocol and its timing).
orun() {
  local w=$1 link=$2 baud=$3 mode=$4; shift 4
  local p noext=0
  [ "$mode" = off ] && noext=1
  for p in "$w/a" "$w/b"; do
    (cd "$p/drive_c" && "$bin/quillomat-config" doaverify=0 noext=0 > /dev/null 2>&1)
  done
  (cd "$w/b/drive_c" && "$bin/quillomat-config" noext="$noext" > /dev/null 2>&1)
  printf '%s\n' '#NewGroup' '#Local_BaseDir C:\' '#Remote_BaseDir C:\' \
    'Local Dir C:\BENCH TO Remote C:\BENCH' > "$w/a/drive_c/BENCH.QMB"
  local port speed=()
  cable=""
  if [ "$link" = serial ]; then
    cablestart "$w" "$baud" "$@"
    port=COM1
    case $baud in 57600) speed=(HI);; 19200) speed=(MED);; 9600) speed=(LOW);; esac
  else
    "$bin/qmcable" parallel "$w/lpt" "$w/a:lpt1" "$w/b:lpt1" > /dev/null
    port=LPT1
  fi
  (cd "$w/b/drive_c" && QUILLOMAT_PREFIX=$w/b exec "$bin/quillomat" T "$port" "${speed[@]}") \
    > "$w/t.out" 2>&1 &
  local tpid=$!
  for _ in $(seq 100); do grep -q 'Connecting' "$w/t.out" && break; sleep 0.1; done
  local t0 t1 rc=0
  t0=$(date +%s.%N)
  (cd "$w/a/drive_c" && QUILLOMAT_PREFIX=$w/a exec "$bin/quillomat" S 'C:\BENCH.QMB' "$port" \
     "${speed[@]}") > "$w/s.out" 2> "$w/s.err" || rc=$?
  t1=$(date +%s.%N)
  kill -TERM "$tpid" 2>/dev/null || true
  wait "$tpid" 2>/dev/null || true
  [ -n "$cable" ] && cablestop
  if [ "$rc" -ne 0 ] || ! diff -r -q "$w/a/drive_c/BENCH" "$w/b/drive_c/BENCH" > /dev/null 2>&1; then
    echo "failed"
    tail -3 "$w/s.out" >&2
  else
    awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.1f", b-a}'
  fi
}

# ---- one case ----

ratio() { awk -v z="$1" -v o="$2" 'BEGIN{ if (z+0>0 && o+0>0) printf "%.2f", z/o; else print "-"}'; }
share() { awk -v n="$1" -v s="$2" -v b="$3" 'BEGIN{ if (s+0>0 && b>0) printf "%.0f%%", 100*n/(s*b/10); else print "-"}'; }

# run_case INDEX NAME LINK BAUD SETUPFN FAULTS...: writes the case's row to
# $work/INDEX.row. ZMODEM, fast mode and off run side by side, each with its own two
# machines (holding the same files) and its own cable with the same faults.
run_case() {
  local idx=$1 name=$2 link=$3 baud=$4 setup=$5; shift 5
  local w=$work/c$idx
  mkdir -p "$w"
  $setup "$w/data"
  local bytes files run
  bytes=$(find "$w/data" -type f -printf '%s\n' | awk '{n+=$1} END{print n+0}')
  files=$(find "$w/data" -type f | wc -l)
  for run in z fast off; do
    machine "$w/$run/a"; machine "$w/$run/b"
    cp -a "$w/data" "$w/$run/a/drive_c/BENCH"
  done
  [ "$link" = serial ] && zrun "$w/z" "$baud" "$@" > "$w/z.s" &
  orun "$w/fast" "$link" "$baud" fast "$@" > "$w/fast.s" &
  orun "$w/off" "$link" "$baud" off "$@" > "$w/off.s" &
  wait
  local z=- zs=-
  if [ "$link" = serial ]; then
    z=$(cat "$w/z.s")
    zs=$(share "$bytes" "$z" "$baud")
  fi
  local row="" o
  for run in fast off; do
    o=$(cat "$w/$run.s")
    row+=" $o | $( [ "$link" = serial ] && share "$bytes" "$o" "$baud" || echo -) |"
    row+=" $(awk -v s="$o" -v n="$files" 'BEGIN{ if (s+0>0) printf "%.0f", 1000*s/n; else print "-"}') |"
    row+=" $(ratio "$z" "$o") |"
  done
  local speed=-
  case $baud in 57600) speed=HI;; 19200) speed=MED;; 9600) speed=LOW;; esac
  echo "| $name | $link | $speed | $files | $bytes | $z | $zs |$row" > "$work/$idx.row"
  note "$(cat "$work/$idx.row")"
  rm -rf "$w"
}

# ---- the cases ----

cases=()
add() { cases+=("$*"); }
add "256 KiB random|serial|57600|random256"
add "256 KiB of C headers|serial|57600|headers256"
add "200 text files|serial|57600|text200"
add "2,000 files of 100-300 bytes|serial|57600|tiny2000"
add "2,000 files of 100-300 bytes|serial|9600|tiny2000"
add "256 KiB random, 0.1% of bytes dropped each way|serial|57600|random256|--drop|0.001|--seed|$DROPSEED"
add "3,000 small files|parallel|0|tree3000"

start=$(date +%s)
for i in "${!cases[@]}"; do
  if [ -n "$only" ] && ! grep -Eq -- "$only" <<< "${cases[$i]}"; then continue; fi
  IFS='|' read -r -a f <<< "${cases[$i]}"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_case "$i" "${f[@]}" &
  running+=($!)
done
wait || true
running=()
minutes=$(( ($(date +%s) - start + 59) / 60 ))

table() {
  echo "| case | link | speed | files | bytes | ZMODEM s | share | fast s | share | ms a file | ratio | off s | share | ms a file | ratio |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  for i in "${!cases[@]}"; do [ -f "$work/$i.row" ] && cat "$work/$i.row"; done
  return 0
}
if [ -n "$only" ]; then
  table
  exit 0
fi
section() {
  echo "## Side by side with ZMODEM"
  echo
  echo "Made by \`./run.sh bench\` (demo/versus.sh) on $(date -u +%Y-%m-%d) ($(nproc) cores, $jobs"
  echo "cases at a time, $minutes minutes). For each case the same files go over the same"
  echo "simulated null-modem cable (with the same faults: seed $DROPSEED), first with lrzsz's"
  echo "\`sz -f\` to \`rz -y\` (ZMODEM), then with a batch job of ours sending the tree"
  echo "(default settings but doaverify 0), in fast mode (two programs of ours as they"
  echo "come) and with it off (noext=1 on the Target: the original protocol and its timing)."
  echo "Whole commands: sz from start to end; our Source from start to end, the Target"
  echo "already listening. *share*: payload bytes / (seconds x baud / 10). *ratio*: ZMODEM's"
  echo "seconds / ours (above 1: we are faster)."
  echo
  table
}
if [ -f "$out" ] && grep -q '^## Side by side with ZMODEM' "$out"; then
  sed -i '/^## Side by side with ZMODEM/,$d' "$out"
fi
{ [ -f "$out" ] && echo; section; } >> "$out"
section
