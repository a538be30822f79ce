#!/usr/bin/env bash
# Benchmark: whole-command seconds, data-phase rate, line efficiency and peak memory
# of both programs for the transfers users run most, with 256- and 1024-byte pieces.
# Usage: bench.sh BUILD_DIR [quick]
#   quick            1024-byte pieces, no LOW speed, no large trees
#   BENCH_ONLY=RE    only the cases whose row matches the extended regular expression
#   BENCH_JOBS=N     cases run N at a time (default 4); each case is two machines and
#                    a cable of its own, and all of them spend their time waiting on a
#                    line, so they don't disturb each other on a host with a few cores
# Prints a table and writes it between its markers in BENCHMARKS.md beside this
# script's folder (not with BENCH_ONLY or in quick mode); what stands outside them,
# the account of where the time goes, is kept. Public tools only (GNU time for the
# peak resident memory).
set -euo pipefail
build=$(cd "$1" && pwd); shift
quick=${1:-}
only=${BENCH_ONLY:-}
jobs=${BENCH_JOBS:-4}
bin=$build
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/BENCHMARKS.md
. "$here/demo/benchlib.sh" bench
[ -x /usr/bin/time ] || { note "bench: GNU time (/usr/bin/time) is needed"; exit 1; }
setcfg() {  # setcfg PREFIX name=value ...
  local p=$1; shift
  (cd "$p/drive_c" && "$bin/quillomat-config" "$@" >/dev/null)
}
rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1" 2>/dev/null; }

# ---- what the sending side holds ----

random512() { mkdir -p "$1"; head -c 524288 /dev/urandom > "$1/random.bin"; }
random1m() { mkdir -p "$1"; head -c 1048576 /dev/urandom > "$1/random.bin"; }
code512() {  # the program's own sources, always in the same order
  mkdir -p "$1"
  (cd "$here" && git ls-files -z '*.cpp' '*.h' | xargs -0 cat) > "$1/all.tmp"
  head -c 524288 "$1/all.tmp" > "$1/source.txt"
  rm -f "$1/all.tmp"
}
files200() {  # 1 to 8 KiB each
  mkdir -p "$1"
  for i in $(seq 1 200); do head -c $((1024 + (i * 37 % 8) * 1024)) /dev/urandom > "$1/f$i.dat"; done
}
smalltree() {  # smalltree DIR DIRS FILES_PER_DIR: files of a few bytes
  local d i
  mkdir -p "$1"
  for d in $(seq 1 "$2"); do
    mkdir -p "$1/D$d"
    for i in $(seq 1 "$3"); do echo "$d $i" > "$1/D$d/f$i.txt"; done
  done
}
tree300() { smalltree "$1" 10 30; }
tree3000() { smalltree "$1" 30 100; }
tree1000() { smalltree "$1" 10 100; }
tree10000() { smalltree "$1" 100 100; }

# ---- one case ----

# run_case INDEX NAME LINK BAUD DIRECTION PKTSIZE TURBO COMPRESS SETUPFN [uptodate|resumed]
#   LINK serial|parallel; DIRECTION send|fetch; SETUPFN fills the sending side's
#   C:\BENCH; uptodate: the Target already holds the same files with the same dates
#   and the group copies only newer files, so every line is looked at and none moves;
#   resumed: the Source is killed once the receiving end's copy of random.bin holds
#   70% of it, and the row measures the retry (S r) against the Target still running.
# Writes its table rows to $work/INDEX.rows.
run_case() {
  local idx=$1 name=$2 link=$3 baud=$4 dir=$5 pkt=$6 turbo=$7 comp=$8 setup=$9 mode=${10:-}
  local w=$work/c$idx
  mkdir -p "$w"
  local a=$w/src b=$w/tgt
  local cable="" tpid="" spid="" tstuck=0
  stopcase() {
    # GNU time passes no signal on: its child is stopped by parent pid. The Target
    # ends before its cable goes; one still running 10 s after its stop signal is
    # killed, and its row says so.
    [ -n "$spid" ] && pkill -TERM -P "$spid" 2>/dev/null
    if [ -n "$tpid" ]; then
      pkill -TERM -P "$tpid" 2>/dev/null
      for _ in $(seq 100); do kill -0 "$tpid" 2>/dev/null || break; sleep 0.1; done
      if kill -0 "$tpid" 2>/dev/null; then
        pkill -KILL -P "$tpid" 2>/dev/null
        tstuck=1
      fi
    fi
    [ -n "$cable" ] && kill -TERM "$cable" 2>/dev/null
    wait 2>/dev/null
    return 0
  }
  trap 'stopcase; exit 1' TERM INT
  machine "$a"; machine "$b"
  if [ "$dir" = send ]; then $setup "$a/drive_c/BENCH"; else $setup "$b/drive_c/BENCH"; fi
  local copytype=1
  if [ "$mode" = uptodate ]; then
    cp -a "$a/drive_c/BENCH" "$b/drive_c/BENCH"
    copytype=2
  fi
  local word=TO; [ "$dir" = fetch ] && word=FROM
  printf '%s\n' '#NewGroup' '#Local_BaseDir C:\' '#Remote_BaseDir C:\' \
    "Local Dir C:\\BENCH $word Remote C:\\BENCH" > "$a/drive_c/BENCH.QMB"
  for p in "$a" "$b"; do
    setcfg "$p" doaverify=0 pktsize="$pkt" turbomode="$turbo" docompress="$comp" copytype="$copytype"
  done
  local port speed=()
  if [ "$link" = serial ]; then
    "$bin/qmcable" serial --baud "$baud" "$a:com1" "$b:com1" > "$w/cable.out" 2>&1 &
    cable=$!
    for _ in $(seq 100); do grep -q 'qmcable ready' "$w/cable.out" && break; sleep 0.1; done
    port=COM1
    case $baud in 57600) speed=(HI);; 19200) speed=(MED);; 9600) speed=(LOW);; esac
  else
    "$bin/qmcable" parallel "$w/lpt" "$a:lpt1" "$b:lpt1" > /dev/null
    port=LPT1
  fi
  (cd "$b/drive_c" && QUILLOMAT_PREFIX=$b exec /usr/bin/time -v -o "$w/t.time" \
     "$bin/quillomat" T "$port" "${speed[@]}") > "$w/t.out" 2>&1 &
  tpid=$!
  sleep 1
  local t0 t1
  t0=$(date +%s.%N)
  local job='C:\BENCH.QMB' cut=""
  if [ "$mode" = resumed ]; then
    # The receiving end's unfinished copy: .random.bin.qmpart, or that name with a
    # random part before .qmpart while the file is in flight.
    local partdir=$b/drive_c/BENCH want=$((1048576 * 7 / 10))
    [ "$dir" = fetch ] && partdir=$a/drive_c/BENCH
    partsize() { stat -c %s "$partdir"/.random.bin*.qmpart 2>/dev/null | sort -n | tail -1 | grep . || echo 0; }
    (cd "$a/drive_c" && QUILLOMAT_PREFIX=$a exec "$bin/quillomat" S "$job" "$port" "${speed[@]}") \
      > "$w/cut.out" 2>&1 &
    spid=$!
    while kill -0 "$spid" 2>/dev/null && [ "$(partsize)" -lt "$want" ]; do
      sleep 0.05
    done
    kill -KILL "$spid" 2>/dev/null || true   # it may have ended on its own
    wait "$spid" 2>/dev/null || true
    spid=""
    cut=$(partsize)
    job=r
    t0=$(date +%s.%N)
  fi
  (cd "$a/drive_c" && QUILLOMAT_PREFIX=$a exec /usr/bin/time -v -o "$w/s.time" \
     "$bin/quillomat" S "$job" "$port" "${speed[@]}") > "$w/s.out" 2> "$w/s.err" &
  spid=$!
  wait "$spid" || true
  spid=""
  t1=$(date +%s.%N)
  stopcase
  tpid="" cable=""

  local summary bytes data failed skipped resent
  summary=$(grep '^quillomat: sent' "$w/s.err" | tail -1 || true)
  bytes=$(sed -n 's/.* files, \([0-9]*\) bytes in.*/\1/p' <<< "$summary")
  data=$(sed -n 's/.*(data \([0-9.]*\) s).*/\1/p' <<< "$summary")
  failed=$(sed -n 's/.* failed \([0-9]*\) files.*/\1/p' <<< "$summary")
  skipped=$(sed -n 's/.* skipped \([0-9]*\) failed.*/\1/p' <<< "$summary")
  resent=$(sed -n 's/.* \([0-9]*\) Packets sent again.*/\1/p' <<< "$summary")
  # A copy that differs is a failure whatever the summary says.
  if [ "$mode" != uptodate ] && ! diff -r -q "$a/drive_c/BENCH" "$b/drive_c/BENCH" > /dev/null 2>&1; then
    failed="${failed:-?} (copies differ)"
  fi
  [ "$mode" = uptodate ] && failed="${failed:-?}, skipped ${skipped:-?}"
  [ "$tstuck" = 1 ] && failed="${failed:-?} (the Target did not end on SIGTERM)"
  local from=""
  if [ "$mode" = resumed ]; then
    # The row counts what the retry moved: the file from the byte it resumed at.
    from=$(sed -n 's/^quillomat: resuming .* from byte \([0-9]*\)$/\1/p' "$w/s.err" | tail -1)
    bytes=$(( ${bytes:-0} - ${from:-0} ))
  fi
  local whole rate eff
  whole=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.1f", b-a}')
  rate=$(awk -v n="${bytes:-0}" -v d="${data:-0}" 'BEGIN{ if (d>0) printf "%.0f", n/d; else print "-"}')
  eff=-
  if [ "$link" = serial ]; then
    eff=$(awk -v n="${bytes:-0}" -v d="${data:-0}" -v b="$baud" \
      'BEGIN{ if (d>0) printf "%.1f%%", 100*n/(d*b/10); else print "-"}')
  fi
  local rows=$work/$idx.rows
  echo "| $name | $link | ${speed[*]:-} | $pkt | ${bytes:--} | $whole | ${data:--} | $rate | $eff | $(rss "$w/s.time") | $(rss "$w/t.time") | ${resent:--} | ${failed:-?} |" > "$rows"
  if [ "$mode" = resumed ]; then
    echo "|   cut at byte ${cut:-?}, resumed from byte ${from:-none}: $(( ${cut:-0} - ${from:-0} )) bytes of the part that had arrived moved again, $(( 1048576 - ${from:-0} )) in all | | | | | | | | | | | | |" >> "$rows"
  fi
  if [ "$name" = "200 files" ] && [ -n "$data" ]; then
    local over
    over=$(awk -v n="$bytes" -v d="$data" -v b="$baud" 'BEGIN{printf "%.0f", 1000*(d - n/(b/10))/200}')
    echo "|   per file beyond the wire time of its data: $over ms | | | | | | | | | | | | |" >> "$rows"
  fi
  case $name in
    *small\ files*|*up\ to\ date*)
      local files=${name%% *} per
      per=$(awk -v d="${data:-0}" -v n="$files" 'BEGIN{printf "%.0f", 1000*d/n}')
      echo "|   per file: $per ms of data phase | | | | | | | | | | | | |" >> "$rows";;
  esac
  note "$(head -1 "$rows")"
  if [ -z "$summary" ]; then
    note "  $name ($link ${speed[*]:-} pktsize $pkt): no summary; Source said:"
    tail -5 "$w/s.out" >&2; tail -5 "$w/s.err" >&2
  fi
  rm -rf "$w"
}

# ---- the cases, in the table's order; the longest first within a run ----

cases=()
add() { cases+=("$*"); }
pkts=(2 8)
[ "$quick" = quick ] && pkts=(8)
for pkt in "${pkts[@]}"; do
  add "random 512 KiB, blast|serial|57600|send|$pkt|1|0|random512"
  add "random 512 KiB, acknowledged|serial|57600|send|$pkt|0|0|random512"
  add "random 512 KiB, fetched|serial|57600|fetch|$pkt|1|0|random512"
  add "source code 512 KiB, compressed|serial|57600|send|$pkt|1|1|code512"
  add "source code 512 KiB, plain|serial|57600|send|$pkt|1|0|code512"
  add "200 files|serial|57600|send|$pkt|1|0|files200"
done
add "1 MiB random, cut at 70%, resumed|serial|57600|send|8|1|0|random1m|resumed"
add "1 MiB random, cut at 70%, resumed (fetched)|serial|57600|fetch|8|1|0|random1m|resumed"
# At LOW one file takes ten minutes; the 256-byte pieces would add ten more.
[ "$quick" = quick ] || add "random 512 KiB, blast|serial|9600|send|8|1|0|random512"
for pkt in "${pkts[@]}"; do
  add "random 512 KiB, blast|parallel|0|send|$pkt|1|0|random512"
  add "random 512 KiB, fetched|parallel|0|fetch|$pkt|1|0|random512"
done
for pkt in "${pkts[@]}"; do
  add "300 small files|parallel|0|send|$pkt|1|0|tree300"
  [ "$quick" = quick ] || add "3000 small files|parallel|0|send|$pkt|1|0|tree3000"
done
# Memory against the length of the lists: every line is looked at, no data moves.
if [ "$quick" != quick ]; then
  add "1000 files, all up to date|parallel|0|send|2|1|0|tree1000|uptodate"
  add "10000 files, all up to date|parallel|0|send|2|1|0|tree10000|uptodate"
fi

# Longest first, so that the slow cases don't end the run alone.
weight() {
  case $1 in
    *9600*) echo 9;; *tree10000*|*tree3000*) echo 8;; *files200*) echo 7;;
    *serial*) echo 5;; *) echo 1;;
  esac
}
order=()
for w in 9 8 7 5 1; do
  for i in "${!cases[@]}"; do
    [ "$(weight "${cases[$i]}")" = "$w" ] && order+=("$i")
  done
done

start=$(date +%s)
for i in "${order[@]}"; do
  IFS='|' read -r name link baud dir pkt turbo comp setup mode <<< "${cases[$i]}"
  if [ -n "$only" ] && ! grep -Eq -- "$only" <<< "${cases[$i]}"; then continue; fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_case "$i" "$name" "$link" "$baud" "$dir" "$pkt" "$turbo" "$comp" "$setup" "$mode" &
  running+=($!)
done
wait || true
running=()
minutes=$(( ($(date +%s) - start + 59) / 60 ))

table() {
  echo "| case | link | speed | pktsize | bytes | whole s | data s | bytes/s | efficiency | Source RSS | Target RSS | sent again | failed |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  for i in "${!cases[@]}"; do [ -f "$work/$i.rows" ] && cat "$work/$i.rows"; done
  return 0
}
if [ -n "$only" ] || [ "$quick" = quick ]; then
  table
  exit 0
fi
{
  echo "# Benchmarks"
  echo
  echo "Made by \`./run.sh bench\` on $(date -u +%Y-%m-%d) with $("$bin/quillomat" --version 2>/dev/null |
        head -1) ($(nproc) cores, $jobs cases"
  echo "at a time, $minutes minutes). Two machines on one host for each case; serial cases over the"
  echo "simulated null-modem cable (ptys relayed at baud/10 bytes per second), parallel cases"
  echo "over the virtual parallel cable. doaverify 0, no extended attributes. *whole s*: the"
  echo "Source's command from start to end; *data s* and *bytes*: from the Source's summary line"
  echo "(first file line to the end of the group); *efficiency*: payload / (data s x baud /"
  echo "10); *RSS*: peak resident memory in KiB (GNU time); *sent again*: Packets the Source"
  echo "retransmitted. *all up to date*: the Target holds the same files, the group sends only"
  echo "newer ones, so the whole list is walked, merged and looked at line by line and no"
  echo "data moves."
  echo
  table
} | putblock bench
sed -n '/^<!-- bench: made by/,/^<!-- bench: end -->/p' "$out"
