#!/usr/bin/env bash
# Benchmark: whole-command seconds, data-phase rate, line efficiency and peak memory
# of both programs for the transfers users run most. Usage: bench.sh BUILD_DIR [quick]
# Prints a table and writes it to BENCHMARKS.md beside this script's folder.
# Public tools only (GNU time for the peak resident memory).
set -euo pipefail
build=$(cd "$1" && pwd); shift
quick=${1:-}
bin=$build
here=$(cd "$(dirname "$0")/.." && pwd)
out=$here/BENCHMARKS.md
work=$(mktemp -d "$build/bench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

rows=()
note() { echo "$*" >&2; }

machine() {
  rm -rf "$1"; mkdir -p "$1/dosdevices" "$1/drive_c"
  ln -s "$1/drive_c" "$1/dosdevices/c:"
}
setcfg() {  # setcfg PREFIX name=value ...
  local p=$1; shift
  (cd "$p/drive_c" && "$bin/quillomat-config" "$@" >/dev/null)
}
rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }

# run_case NAME LINK BAUD DIRECTION PKTSIZE TURBO COMPRESS SETUPFN
#   LINK serial|parallel; DIRECTION send|fetch; SETUPFN fills the sending side's C:\BENCH
run_case() {
  local name=$1 link=$2 baud=$3 dir=$4 pkt=$5 turbo=$6 comp=$7 setup=$8
  local a=$work/src b=$work/tgt
  machine "$a"; machine "$b"
  if [ "$dir" = send ]; then $setup "$a/drive_c/BENCH"; else $setup "$b/drive_c/BENCH"; fi
  local word=TO; [ "$dir" = fetch ] && word=FROM
  printf '%s\n' '#NewGroup' '#Local_BaseDir C:\' '#Remote_BaseDir C:\' \
    "Local Dir C:\\BENCH $word Remote C:\\BENCH" > "$a/drive_c/BENCH.QMB"
  for p in "$a" "$b"; do
    setcfg "$p" doaverify=0 pktsize="$pkt" turbomode="$turbo" docompress="$comp"
  done
  local port speed=()
  if [ "$link" = serial ]; then
    "$bin/qmcable" serial --baud "$baud" "$a:com1" "$b:com1" > "$work/cable.out" 2>&1 &
    pids+=($!)
    local cable=$!
    for _ in $(seq 100); do grep -q 'qmcable ready' "$work/cable.out" && break; sleep 0.1; done
    port=COM1
    case $baud in 57600) speed=(HI);; 19200) speed=(MED);; 9600) speed=(LOW);; esac
  else
    "$bin/qmcable" parallel "$work/cable" "$a:lpt1" "$b:lpt1" > /dev/null
    port=LPT1
  fi
  (cd "$b/drive_c" && QUILLOMAT_PREFIX=$b exec /usr/bin/time -v -o "$work/t.time" \
     "$bin/quillomat" T "$port" "${speed[@]}") > "$work/t.out" 2>&1 &
  local tpid=$!
  sleep 1
  local t0 t1
  t0=$(date +%s.%N)
  (cd "$a/drive_c" && QUILLOMAT_PREFIX=$a exec /usr/bin/time -v -o "$work/s.time" \
     "$bin/quillomat" S 'C:\BENCH.QMB' "$port" "${speed[@]}") > "$work/s.out" 2> "$work/s.err" || true
  t1=$(date +%s.%N)
  pkill -TERM -P "$tpid" 2>/dev/null || true
  wait "$tpid" 2>/dev/null || true
  [ "$link" = serial ] && { kill "$cable" 2>/dev/null || true; wait "$cable" 2>/dev/null || true; }
  rm -rf "$work/cable"

  local summary bytes data files failed
  summary=$(grep '^quillomat: sent' "$work/s.err" | tail -1 || true)
  bytes=$(sed -n 's/.* files, \([0-9]*\) bytes in.*/\1/p' <<< "$summary")
  data=$(sed -n 's/.*(data \([0-9.]*\) s).*/\1/p' <<< "$summary")
  failed=$(sed -n 's/.* failed \([0-9]*\) files.*/\1/p' <<< "$summary")
  files=$(find "$a/drive_c/BENCH" "$b/drive_c/BENCH" -type f 2>/dev/null | wc -l)
  local whole rate eff
  whole=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.1f", b-a}')
  rate=$(awk -v n="${bytes:-0}" -v d="${data:-0}" 'BEGIN{ if (d>0) printf "%.0f", n/d; else print "-"}')
  eff=-
  if [ "$link" = serial ]; then
    eff=$(awk -v n="${bytes:-0}" -v d="${data:-0}" -v b="$baud" \
      'BEGIN{ if (d>0) printf "%.1f%%", 100*n/(d*b/10); else print "-"}')
  fi
  local row
  row="| $name | $link | ${speed[*]:-} | $pkt | ${bytes:--} | $whole | ${data:--} | $rate | $eff | $(rss "$work/s.time") | $(rss "$work/t.time") | ${failed:-?} |"
  rows+=("$row")
  note "$row"
  [ -n "$summary" ] || { note "  no summary; Source said:"; tail -5 "$work/s.out" >&2; tail -5 "$work/s.err" >&2; }
  if [ "$name" = "200 files" ] && [ -n "$data" ]; then
    local over
    over=$(awk -v n="$bytes" -v d="$data" -v b="$baud" 'BEGIN{printf "%.0f", 1000*(d - n/(b/10))/200}')
    rows+=("|   per-file overhead beyond wire time, pktsize $pkt: $over ms | | | | | | | | | | | |")
  fi
}

random512() { mkdir -p "$1"; head -c 524288 /dev/urandom > "$1/random.bin"; }
code512() {
  mkdir -p "$1"
  (cd "$here" && cat */*.cpp */*.h tests/*.cpp 2>/dev/null) | head -c 524288 > "$1/source.txt"
}
files200() {
  mkdir -p "$1"
  for i in $(seq 1 200); do head -c $((1024 + (i * 37 % 8) * 1024)) /dev/urandom > "$1/f$i.dat"; done
}
tree300() { mkdir -p "$1"; for d in $(seq 1 10); do mkdir -p "$1/D$d"; for i in $(seq 1 30); do echo "$d $i" > "$1/D$d/f$i.txt"; done; done; }
tree3000() { mkdir -p "$1"; for d in $(seq 1 30); do mkdir -p "$1/D$d"; for i in $(seq 1 100); do echo "$d $i" > "$1/D$d/f$i.txt"; done; done; }

pkts=(2 8)
[ "$quick" = quick ] && pkts=(8)
for pkt in "${pkts[@]}"; do
  run_case "random 512 KiB, blast" serial 57600 send "$pkt" 1 0 random512
  run_case "random 512 KiB, acknowledged" serial 57600 send "$pkt" 0 0 random512
  run_case "random 512 KiB, fetched" serial 57600 fetch "$pkt" 1 0 random512
  run_case "source code 512 KiB, compressed" serial 57600 send "$pkt" 1 1 code512
  run_case "source code 512 KiB, plain" serial 57600 send "$pkt" 1 0 code512
  run_case "200 files" serial 57600 send "$pkt" 1 0 files200
done
[ "$quick" = quick ] || run_case "random 512 KiB, blast" serial 9600 send 8 1 0 random512
for pkt in "${pkts[@]}"; do
  run_case "random 512 KiB, blast" parallel 0 send "$pkt" 1 0 random512
  run_case "random 512 KiB, fetched" parallel 0 fetch "$pkt" 1 0 random512
done
run_case "300 small files" parallel 0 send 8 1 0 tree300
run_case "3000 small files" parallel 0 send 8 1 0 tree3000

{
  echo "# Benchmarks"
  echo
  echo "Made by \`./run.sh bench\` on $(date -u +%Y-%m-%d) ($(nproc) cores). Two machines on one host;"
  echo "serial cases over the simulated null-modem cable (ptys relayed at baud/10 bytes per"
  echo "second), parallel cases over the virtual parallel cable. doaverify 0, no extended"
  echo "attributes. *whole s*: the Source's command from start to end (the parallel link's"
  echo "start-up waits 20 s and probes for 10 s by design); *data s* and *bytes*: from the"
  echo "Source's summary line (first file line to the end of the group); *efficiency*:"
  echo "payload / (data s x baud / 10); *RSS*: peak resident memory in KiB."
  echo
  echo "| case | link | speed | pktsize | bytes | whole s | data s | bytes/s | efficiency | Source RSS | Target RSS | failed |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} > "$out"
cat "$out"
