#!/usr/bin/env bash
# Side by side with ZMODEM and Kermit: the same files over the same simulated
# null-modem cable (57600 baud, the same faults with the same seed for every tool),
# sent by a whole command of ours, by lrzsz's sz to rz and by C-Kermit to C-Kermit, in
# one run; every copy is compared byte for byte. Ours runs with its true defaults: no
# QUILLMAT.CFG on either machine, so verification is on. For each case: the seconds
# of each tool, ZMODEM / ours and Kermit / ours (above 1: we are faster), the
# one-stream limit (the tree as one zstd -19 stream of a tar of it, at the line's
# 5,760 bytes a second) and ours / limit; then cases over the virtual parallel cable,
# ours alone. sz, rz and kermit are black boxes run over the pty.
# Usage: versus.sh BUILD_DIR [quick]
#   quick            small trees and files, no 1% loss: every tool and every kind of
#                    case in a few minutes, for work on the scripts (BENCHMARKS.md
#                    is left alone)
#   VERSUS_ONLY=RE   only the cases whose row matches the extended regular expression
#                    (BENCHMARKS.md is left alone)
#   VERSUS_JOBS=N    serial cases run N at a time (default: all of them); each runs its
#                    three tools side by side, each with its own two machines and its
#                    own cable, and they spend their time waiting on the line. The
#                    parallel cases run first, one at a time, since they measure the
#                    programs' own speed.
#   VERSUS_CUTOFF=S  a run still going after S seconds is cut off (default 1800)
# Writes its section of BENCHMARKS.md between its markers; what stands outside them
# (the account of where the time goes) is kept.
set -euo pipefail
build=$(cd "$1" && pwd); shift
quick=${1:-}
only=${VERSUS_ONLY:-}
cutoff=${VERSUS_CUTOFF:-1800}
bin=$build
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/BENCHMARKS.md
. "$here/demo/benchlib.sh" versus
for t in sz rz kermit zstd tar; do
  command -v "$t" > /dev/null ||
    { note "versus: $t is needed (Debian packages lrzsz, ckermit, zstd, tar)"; exit 1; }
done

kbase=$(mktemp -d /tmp/qmk.XXXXXX)   # Kermit's machines (see krun)
scratch+=("$kbase")
SEED=5             # the faulty cable's seed: the same faults for every tool
BAUD=57600         # HI
LINEBPS=5760       # the line's bytes a second at HI: baud / 10
KSTART_S=1         # s: the Kermit receiver is given this long to open its line
small=0            # 1 in quick mode: small trees and files
[ "$quick" = quick ] && small=1 cutoff=${VERSUS_CUTOFF:-300}

# ---- the data, the same bytes for every tool of a case ----

# The C headers of this machine in byte order of their paths, one stream.
headertext() {
  # head stops reading early, so cat ends on a broken pipe: not a failure here
  find /usr/include -name '*.h' -type f | LC_ALL=C sort | xargs cat 2>/dev/null |
    head -c "$1" || true
}
randomfile() { mkdir -p "$1"; head -c "$2" /dev/urandom > "$1/random.bin"; }
random256() { randomfile "$1" $((small ? 32768 : 262144)); }
random20m() { randomfile "$1" $((small ? 1048576 : 20971520)); }
headers256() { mkdir -p "$1"; headertext $((small ? 32768 : 262144)) > "$1/headers.h"; }
text200() {  # header files of 1-8 KiB of this machine, each whole, in 4 directories
  local n=$((small ? 20 : 200)) i=0 f
  while read -r f; do
    mkdir -p "$1/T$((i * 4 / n))"
    cp "$f" "$1/T$((i * 4 / n))/$(basename "$f" .h)_$i.h"
    i=$((i + 1))
  done < <(find /usr/include -name '*.h' -type f -size +1k -size -9k | LC_ALL=C sort | head -"$n")
}
tiny2000() {  # files of 100-300 bytes of C text, 100 to a directory: consecutive
              # slices of the headers, so that neighbours share their words
  local dirs=$((small ? 2 : 20)) all=$1.text off=0 d i n
  headertext 700000 > "$all"
  for d in $(seq 1 "$dirs"); do
    mkdir -p "$1/D$d"
    for i in $(seq 1 100); do
      n=$((100 + (d * 100 + i) * 37 % 201))
      tail -c +$((off + 1)) "$all" | head -c "$n" > "$1/D$d/f$i.h" || true
      off=$((off + n))
    done
  done
  rm -f "$all"
}
glibcbits() {  # the installed glibc bits/ headers, as the package installed them
  local src
  src=/usr/include/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/bits
  if [ ! -d "$src" ] || dpkg --verify libc6-dev 2>/dev/null | grep -q " $src/"; then
    note "versus: $src is missing or incomplete; reinstall libc6-dev"
    return 1
  fi
  if [ "$quick" = quick ]; then
    mkdir -p "$1"; find "$src" -maxdepth 1 -type f | LC_ALL=C sort | head -25 | xargs cp -t "$1"
  else
    cp -r "$src" "$1"
  fi
}
tree3000() {  # files of a few bytes, 100 to a directory
  local d i
  for d in $(seq 1 $((small ? 3 : 30))); do
    mkdir -p "$1/D$d"
    for i in $(seq 1 100); do echo "$d $i" > "$1/D$d/f$i.txt"; done
  done
}

# ---- what a run says ----

# The seconds from $1 to $2, one decimal.
secs() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.1f", b-a}'; }

# verdict RC T0 T1 SRC DST: the run's cell. Seconds when the tool ended well and the
# copy is whole; else what went wrong, with the time it took.
verdict() {
  local rc=$1 s; s=$(secs "$2" "$3")
  if [ "$rc" -eq 124 ]; then echo "cut off after $s s"
  elif [ "$rc" -ne 0 ]; then echo "failed after $s s (status $rc)"
  elif ! sametree "$4" "$5"; then echo "copy differs after $s s"
  else echo "$s"
  fi
}

# sametree A B: every file below A has a byte-identical copy below B, and B holds no
# other files. A directory our Target makes may have its name upper-cased.
sametree() {
  local a=$1 b=$2 f up
  [ "$(find "$a" -type f | wc -l)" = "$(find "$b" -type f 2>/dev/null | wc -l)" ] || return 1
  while IFS= read -r -d '' f; do
    up=$(dirname "$f" | tr '[:lower:]' '[:upper:]')/$(basename "$f")
    cmp -s "$a/$f" "$b/$f" 2>/dev/null || cmp -s "$a/$f" "$b/$up" 2>/dev/null || return 1
  done < <(cd "$a" && find . -type f -print0)
}

# ---- one run of one tool ----

# cablestart DIR FAULTS...: a serial cable between DIR/a:com1 and DIR/b:com1; its
# pid in $cable.
cablestart() {
  local w=$1; shift
  "$bin/qmcable" serial --baud "$BAUD" "$@" "$w/a:com1" "$w/b:com1" > "$w/cable.out" 2>&1 &
  cable=$!
  for _ in $(seq 100); do grep -q 'qmcable ready' "$w/cable.out" && break; sleep 0.1; done
}
cablestop() { kill -TERM "$cable" 2>/dev/null || true; wait "$cable" 2>/dev/null || true; }

# zrun DIR FAULTS...: sz in DIR/a/drive_c/BENCH sends every file below it to rz in
# DIR/b/drive_c/BENCH.
zrun() {
  local w=$1; shift
  cablestart "$w" "$@"
  mkdir -p "$w/b/drive_c/BENCH"
  local la=$w/a/dosdevices/com1 lb=$w/b/dosdevices/com1
  (cd "$w/b/drive_c/BENCH" && exec timeout "$cutoff" rz -y -q < "$lb" > "$lb" 2> "$w/rz.err") &
  local rzpid=$! t0 t1 rc=0 list=()
  mapfile -t list < <(cd "$w/a/drive_c/BENCH" && find . -type f | LC_ALL=C sort | sed 's|^\./||')
  t0=$(date +%s.%N)
  (cd "$w/a/drive_c/BENCH" && exec timeout "$cutoff" sz -f -q "${list[@]}" < "$la" > "$la" \
     2> "$w/sz.err") || rc=$?
  t1=$(date +%s.%N)
  kill -TERM "$rzpid" 2>/dev/null || true
  wait "$rzpid" 2>/dev/null || true
  cablestop
  verdict "$rc" "$t0" "$t1" "$w/a/drive_c/BENCH" "$w/b/drive_c/BENCH"
}

# The Kermit settings of each kind of case: on a clean line streaming with long
# packets and no prefixing; on the tiny files short packets (long ones fail there);
# on a lossy line short packets, one at a time, and more tries of each than the default
# 10 (at 1% loss a 60-byte packet and its answer fail half the time, so ten failures in
# a row come some time in the thousands of packets of a file).
kermitsettings() {
  local common=(
    'set carrier-watch off' 'set flow none' 'set delay 0' 'set file type binary'
    'set file collision overwrite' 'set send pathnames relative'
    'set receive pathnames relative')
  local tuned=()
  case $1 in
    clean) tuned=('set streaming on' 'set reliable on' 'set clear-channel on'
                  'set prefixing none' 'set send packet-length 9024'
                  'set receive packet-length 9024');;
    tiny)  tuned=('set streaming on' 'set reliable on' 'set clear-channel on'
                  'set prefixing none' 'set send packet-length 90'
                  'set receive packet-length 90');;
    loss*) local len=${1#loss}
           tuned=('set streaming off' 'set reliable off' 'set window 1' 'set retry-limit 40'
                  "set send packet-length $len" "set receive packet-length $len");;
  esac
  printf '%s\n' "${common[@]}" "${tuned[@]}"
}
# The same settings in a few words, for the table.
kermitsays() {
  case $1 in
    clean) echo "streaming, 9024-byte packets, no prefixing";;
    tiny) echo "streaming, 90-byte packets, no prefixing";;
    loss*) echo "${1#loss}-byte packets, window 1, 40 tries";;
  esac
}

# krun DIR PROFILE FAULTS...: C-Kermit in DIR/a/drive_c/BENCH sends every file below
# it (send /recursive) to C-Kermit receiving in DIR/b/drive_c/BENCH. DIR's path is kept
# short: the receiver answers each file with its full local name in one short packet,
# and a name that does not fit breaks the transfer ("Transmission error on reliable
# link").
krun() {
  local w=$1 profile=$2; shift 2
  cablestart "$w" "$@"
  mkdir -p "$w/b/drive_c/BENCH"
  local side
  for side in a b; do
    {
      echo "set line $(readlink "$w/$side/dosdevices/com1")"
      echo "set speed $BAUD"
      kermitsettings "$profile"
      echo "log transactions $w/$side.tlog"
      echo "cd $w/$side/drive_c/BENCH"
      if [ "$side" = a ]; then echo 'send /recursive *'; else echo 'receive'; fi
      echo 'if fail exit 1'
      echo 'exit 0'
    } > "$w/$side.ksc"
  done
  (exec timeout "$cutoff" kermit -Y -C "take $w/b.ksc" > "$w/krecv.out" 2>&1) &
  local recv=$! t0 t1 rc=0
  # The receiver has its line once it holds the line's lock file; the sender starts
  # a moment later, when it listens.
  local lock=/var/lock/LCK..$(basename "$(readlink "$w/b/dosdevices/com1")")
  for _ in $(seq 100); do [ -e "$lock" ] && break; sleep 0.1; done
  sleep "$KSTART_S"
  t0=$(date +%s.%N)
  timeout "$cutoff" kermit -Y -C "take $w/a.ksc" > "$w/ksend.out" 2>&1 < /dev/null || rc=$?
  t1=$(date +%s.%N)
  kill -TERM "$recv" 2>/dev/null || true
  wait "$recv" 2>/dev/null || true
  cablestop
  verdict "$rc" "$t0" "$t1" "$w/a/drive_c/BENCH" "$w/b/drive_c/BENCH"
}

# orun DIR LINK FAULTS...: a Target in DIR/b and a Source in DIR/a with a batch job
# sending C:\BENCH to the Target's C:\BENCH; both as they come (no QUILLMAT.CFG).
orun() {
  local w=$1 link=$2; shift 2
  printf '%s\n' '#NewGroup' '#Local_BaseDir C:\' '#Remote_BaseDir C:\' \
    'Local Dir C:\BENCH TO Remote C:\BENCH' > "$w/a/drive_c/BENCH.QMB"
  local port speed=()
  cable=""
  if [ "$link" = serial ]; then
    cablestart "$w" "$@"
    port=COM1 speed=(HI)
  else
    "$bin/qmcable" parallel "$w/lpt" "$w/a:lpt1" "$w/b:lpt1" > /dev/null
    port=LPT1
  fi
  # The Target's trace says when it listens (after its start's rest), so that the
  # Source's clock starts with the Target already listening.
  (cd "$w/b/drive_c" && QUILLOMAT_TRACE=startup QUILLOMAT_PREFIX=$w/b exec "$bin/quillomat" T \
     "$port" "${speed[@]}") > "$w/t.out" 2>&1 &
  local tpid=$!
  for _ in $(seq 100); do grep -q 'waiting for a connection request' "$w/t.out" && break; sleep 0.1; done
  local t0 t1 rc=0
  t0=$(date +%s.%N)
  (cd "$w/a/drive_c" && QUILLOMAT_PREFIX=$w/a exec timeout "$cutoff" "$bin/quillomat" S \
     'C:\BENCH.QMB' "$port" "${speed[@]}") > "$w/s.out" 2> "$w/s.err" || rc=$?
  t1=$(date +%s.%N)
  # The Target ends before its cable goes; one still running 10 s after its stop
  # signal is killed (the Source's cell is not changed by it).
  kill -TERM "$tpid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$tpid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$tpid" 2>/dev/null && note "  ours: the Target did not end on SIGTERM"
  wait "$tpid" 2>/dev/null || true
  [ -n "$cable" ] && cablestop
  verdict "$rc" "$t0" "$t1" "$w/a/drive_c/BENCH" "$w/b/drive_c/BENCH"
}

# ---- one case ----

isnum() { [[ $1 =~ ^[0-9]+(\.[0-9]+)?$ ]]; }
ratio() { if isnum "$1" && isnum "$2"; then awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a/b}'; else echo -; fi; }

# The one-stream limit of a tree: a tar of it (names in byte order, no owners or
# dates that differ between runs) as one zstd -19 stream, at the line's rate.
limit() {
  local n
  n=$(tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - -C "$1" . |
      zstd -19 -q -c | wc -c)
  awk -v n="$n" -v r="$LINEBPS" 'BEGIN{printf "%.1f", n/r}'
}

# run_case INDEX NAME LINK SETUPFN KERMIT FAULTS...: writes the case's row to
# $work/INDEX.row. On the serial link ours, ZMODEM and Kermit run side by side, each
# with its own two machines holding the same files and its own cable with the same
# faults; on the parallel link ours alone.
run_case() {
  local idx=$1 name=$2 link=$3 setup=$4 kprofile=$5; shift 5
  local w=$work/c$idx
  mkdir -p "$w"
  if ! $setup "$w/data"; then
    echo "| $name | $link | - | - | no data | | | | | | | |" > "$work/$idx.row"
    return 0
  fi
  local bytes files dir dirs=("$w/ours") kw=$kbase/$idx
  bytes=$(find "$w/data" -type f -printf '%s\n' | awk '{n+=$1} END{print n+0}')
  files=$(find "$w/data" -type f | wc -l)
  [ "$link" = serial ] && dirs+=("$w/z" "$kw")
  for dir in "${dirs[@]}"; do
    machine "$dir/a"; machine "$dir/b"
    cp -a "$w/data" "$dir/a/drive_c/BENCH"
  done
  orun "$w/ours" "$link" "$@" > "$w/ours.s" &
  if [ "$link" = serial ]; then
    zrun "$w/z" "$@" > "$w/z.s" &
    krun "$kw" "$kprofile" "$@" > "$w/k.s" &
  fi
  wait
  local o z=- k=- lim=- per
  o=$(cat "$w/ours.s")
  if [ "$link" = serial ]; then
    z=$(cat "$w/z.s"); k=$(cat "$w/k.s"); lim=$(limit "$w/data")
  fi
  per=-
  isnum "$o" && [ "$files" -gt 1 ] && per=$(awk -v s="$o" -v n="$files" 'BEGIN{printf "%.1f", 1000*s/n}')
  echo "| $name | $link | $files | $bytes | $o | $per | $z | $k | $(ratio "$z" "$o") |" \
       "$(ratio "$k" "$o") | $lim | $(ratio "$o" "$lim") | $( [ "$link" = serial ] && kermitsays "$kprofile" || echo -) |" \
       > "$work/$idx.row"
  note "$(cat "$work/$idx.row")"
  note "  ours, $name: $(grep '^quillomat: sent' "$w/ours/s.err" | tail -1 || true)"
  if ! isnum "$o"; then
    note "  ours, $name: the Source said:"; tail -n 3 "$w/ours/s.out" "$w/ours/s.err" >&2 || true
  fi
  if [ "$link" = serial ] && ! isnum "$z"; then
    note "  ZMODEM, $name: sz said:"; tail -n 3 "$w/z/sz.err" >&2 || true
  fi
  if [ "$link" = serial ] && ! isnum "$k"; then
    note "  Kermit, $name: the sender's and the receiver's transaction logs end:"
    tail -n 8 "$kw/a.tlog" "$kw/b.tlog" >&2 || true
  fi
  rm -rf "$w" "$kw"
}

# ---- the cases ----

cases=()
add() { cases+=("$*"); }
drop1=(--drop 0.001 --seed "$SEED")
drop10=(--drop 0.01 --seed "$SEED")
add "256 KiB random|serial|random256|clean"
add "256 KiB of C headers|serial|headers256|clean"
add "256 KiB random, 0.1% of bytes dropped each way|serial|random256|loss300|${drop1[*]}"
[ "$quick" = quick ] ||
  add "256 KiB random, 1% of bytes dropped each way|serial|random256|loss60|${drop10[*]}"
add "200 text files of 1-8 KiB (C headers, 4 folders)|serial|text200|clean"
add "2,000 files of 100-300 bytes (C text, 20 folders)|serial|tiny2000|tiny"
add "glibc's bits/ headers as installed|serial|glibcbits|clean"
add "20 MiB random, one file|parallel|random20m|"
add "3,000 small files|parallel|tree3000|"
if [ "$quick" = quick ]; then   # the names say what quick mode makes
  cases=("${cases[@]/256 KiB/32 KiB}")
  cases=("${cases[@]/20 MiB/1 MiB}")
  cases=("${cases[@]/200 text/20 text}")
  cases=("${cases[@]/2,000 files/200 files}")
  cases=("${cases[@]/20 folders/2 folders}")
  cases=("${cases[@]/3,000 small/300 small}")
  cases=("${cases[@]/bits\/ headers as installed/bits\/ headers, the first 25}")
fi

start=$(date +%s)
launch() {  # launch INDEX: the case in the background
  local f faults=()
  IFS='|' read -r -a f <<< "${cases[$1]}"
  [ -n "${f[4]:-}" ] && read -r -a faults <<< "${f[4]}"
  run_case "$1" "${f[0]}" "${f[1]}" "${f[2]}" "${f[3]:-}" "${faults[@]}" &
  running+=($!)
}
picked() { [ -z "$only" ] || grep -Eq -- "$only" <<< "${cases[$1]}"; }
for i in "${!cases[@]}"; do   # parallel cases first, alone: they measure our own speed
  if [[ ${cases[$i]} == *"|parallel|"* ]] && picked "$i"; then launch "$i"; wait || true; fi
done
jobs=${VERSUS_JOBS:-${#cases[@]}}
for i in "${!cases[@]}"; do
  [[ ${cases[$i]} == *"|serial|"* ]] && picked "$i" || continue
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  launch "$i"
done
wait || true
running=()
minutes=$(( ($(date +%s) - start + 59) / 60 ))

table() {
  echo "| case | link | files | bytes | ours s | ours, ms a file | ZMODEM s | Kermit s | ZMODEM / ours | Kermit / ours | limit s | ours / limit | Kermit's settings |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  for i in "${!cases[@]}"; do [ -f "$work/$i.row" ] && cat "$work/$i.row"; done
  return 0
}
if [ -n "$only" ] || [ "$quick" = quick ]; then
  table
  exit 0
fi
section() {
  echo "## Side by side with ZMODEM and Kermit"
  echo
  echo "Made by \`./run.sh bench\` (demo/versus.sh) on $(date -u +%Y-%m-%d) with $("$bin/quillomat" --version 2>/dev/null |
        head -1) ($(nproc) cores, $minutes minutes)."
  echo "For each case the same files go over the same simulated null-modem cable at HI"
  echo "(57600 baud, $LINEBPS bytes a second; with the same faults, seed $SEED, for every tool):"
  echo "a batch job of ours sending the tree, with the program's true defaults (no"
  echo "QUILLMAT.CFG on either machine: verification on); lrzsz's \`sz -f\` to \`rz -y\`"
  echo "(ZMODEM); C-Kermit's \`send /recursive *\` to \`receive\`, with the settings in"
  echo "the last column (all cases: \`set file type binary\`, \`set delay 0\`, relative"
  echo "pathnames; streaming cases also \`set reliable on\`, \`set clear-channel on\`;"
  echo "lossy cases \`set streaming off\`, \`set reliable off\`). Whole commands: each"
  echo "sender from start to end, its receiver already listening. Every copy is compared"
  echo "byte for byte with what was sent; a run that fails, is cut off (after $cutoff s)"
  echo "or leaves a copy that differs says so in its cell. *limit*: the tree as one"
  echo "\`zstd -19\` stream of a tar of it, divided by $LINEBPS bytes a second. The"
  echo "parallel cases run first, one at a time, ours alone; the serial cases then run"
  echo "side by side."
  echo
  table
}
section | putblock versus
section
