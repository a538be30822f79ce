#!/usr/bin/env bash
# How long a Source takes to give up once its Target has vanished, at each serial
# speed: a partition copy of many small files over the simulated cable, the Target
# killed after five files, the time until the Source ends.
#   usage: tests/harness/linklost.sh BUILD_DIR SPEED...   (SPEED: LOW, MED or HI)
set -uo pipefail
build=$(cd "${1:?build directory}" && pwd)
shift
for speed in "$@"; do
  case $speed in
    LOW) baud=9600 ;;
    MED) baud=19200 ;;
    HI) baud=57600 ;;
    *) echo "unknown speed $speed" >&2; exit 2 ;;
  esac
  dir=$(mktemp -d "$build/linklost.XXXXXX")
  for m in src tgt; do
    mkdir -p "$dir/$m/dosdevices" "$dir/$m/drive_c"
    ln -s ../drive_c "$dir/$m/dosdevices/c:"
  done
  mkdir "$dir/src/drive_c/DATA"
  for i in $(seq 300); do echo "file $i" > "$dir/src/drive_c/DATA/F$i.TXT"; done

  "$build/qmcable" serial --baud "$baud" "$dir/src:com1" "$dir/tgt:com1" > "$dir/cable.out" 2>&1 &
  cable=$!
  until grep -q "qmcable ready" "$dir/cable.out"; do sleep 0.1; done
  (cd "$dir/tgt/drive_c" && QUILLOMAT_PREFIX="$dir/tgt" exec "$build/quillomat" T COM1 "$speed") \
    > "$dir/tgt.out" 2>&1 &
  tgt=$!
  (cd "$dir/src/drive_c" && QUILLOMAT_PREFIX="$dir/src" exec "$build/quillomat" S C: COM1 "$speed") \
    > "$dir/src.out" 2>&1 &
  src=$!
  until [ "$(grep -c 'Sending C:\\DATA' "$dir/src.out")" -ge 5 ]; do sleep 0.2; done
  t0=$(date +%s.%N)
  { kill -KILL "$tgt"; wait "$tgt"; } 2>/dev/null
  st=0
  wait "$src" || st=$?
  t1=$(date +%s.%N)
  printf '%s: gave up %.1f s after the Target vanished, status %d: %s\n' "$speed" \
    "$(awk "BEGIN { print $t1 - $t0 }")" "$st" "$(tail -n 1 "$dir/src.out")"
  kill "$cable"
  wait "$cable" 2>/dev/null
  rm -rf "$dir"
done
