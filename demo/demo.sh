#!/usr/bin/env bash
# The demo: two emulated machines on this host, joined by the simulated null-modem
# cable at HI (57600 baud), run a real job. Usage: demo.sh BUILD_DIR [--partition]
#   default       a batch job that sends one tree to the Target and fetches another
#   --partition   a copy of the whole drive D: to the Target's D:
set -euo pipefail
build=$(cd "$1" && pwd); shift
mode=batch
[ "${1:-}" = "--partition" ] && mode=partition
bin=$build

tmp=$(mktemp -d "$build/demo.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

src=$tmp/source target=$tmp/target
machine() {  # a prefix with drive C: (and D: when asked)
  mkdir -p "$1/dosdevices" "$1/drive_c"
  ln -s "$1/drive_c" "$1/dosdevices/c:"
  if [ "${2:-}" = d ]; then
    mkdir -p "$1/drive_d"
    ln -s "$1/drive_d" "$1/dosdevices/d:"
  fi
}
tree() {  # a small sample tree: text, binary, nested folders, a name with blanks
  mkdir -p "$1/DOCS/DRAFTS" "$1/DATA/2026/DECEMBER"
  for i in 1 2 3; do
    { echo "$2 note $i"; seq 1 $((i * 300)); } > "$1/DOCS/note$i.txt"
  done
  printf 'a draft with blanks in its name\n' > "$1/DOCS/DRAFTS/my draft.txt"
  head -c 20000 /dev/urandom > "$1/DATA/sample.bin"
  head -c 3000 /dev/urandom > "$1/DATA/2026/DECEMBER/readings.dat"
  : > "$1/DATA/empty.txt"
}
listing() {  # relative path (case folded, as OS/2 sees names) and checksum of each file
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum |
     awk '{h=$1; $1=""; print tolower(substr($0,2)), h}' | sort)
}

if [ $mode = batch ]; then
  machine "$src"; machine "$target"
  tree "$src/drive_c/OUTBOX" source
  tree "$target/drive_c/INBOX" target
  printf '%s\n' '#NewGroup' '#Local_BaseDir C:\' '#Remote_BaseDir C:\' \
    'Local Dir C:\OUTBOX TO Remote C:\OUTBOX' \
    'Local Dir C:\INBOX FROM Remote C:\INBOX' > "$src/drive_c/DEMO.QMB"
  job='C:\DEMO.QMB'
else
  machine "$src" d; machine "$target" d
  tree "$src/drive_d/PROJECTS" source
  tree "$src/drive_d/ARCHIVE" archive
  echo "shell=cmd.exe" > "$src/drive_d/CONFIG.SYS"
  echo "read me first" > "$src/drive_d/Readme.Txt"
  # names a drive copy leaves behind: temporary files and the desktop's own file
  mkdir -p "$src/drive_d/TEMP"
  echo "scratch" > "$src/drive_d/TEMP/scratch.tmp"
  echo "desktop" > "$src/drive_d/WP ROOT. SF"
  job='D:'
fi

echo "== machines under $tmp; cable at 57600 baud" >&2
"$bin/qmcable" serial --baud 57600 "$src:com1" "$target:com1" > "$tmp/cable.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q 'qmcable ready' "$tmp/cable.out" 2>/dev/null && break; sleep 0.1; done
grep -q 'qmcable ready' "$tmp/cable.out" || { echo "the cable did not start" >&2; cat "$tmp/cable.out" >&2; exit 1; }

(cd "$target/drive_c" && QUILLOMAT_PREFIX=$target exec "$bin/quillomat" T COM1 HI) \
  > >(sed -u 's/^/[target] /') 2>&1 &
pids+=($!)
sleep 1
echo "== Source: quillomat S $job COM1 HI" >&2
set +e
(cd "$src/drive_c" && QUILLOMAT_PREFIX=$src exec "$bin/quillomat" S "$job" COM1 HI) \
  2>&1 | sed -u 's/^/[source] /'
status=${PIPESTATUS[0]}
set -e
sleep 1
echo "== Source ended with status $status; stopping the Target" >&2

if [ $mode = batch ]; then
  a=$(listing "$src/drive_c/OUTBOX"); b=$(listing "$target/drive_c/OUTBOX")
  c=$(listing "$target/drive_c/INBOX"); d=$(listing "$src/drive_c/INBOX")
else
  a=$(listing "$src/drive_d" | grep -v -e '^\./temp/' -e '^\./wp root\. sf '); b=$(listing "$target/drive_d"); c=; d=
  echo "== Left behind, as a drive copy does: TEMP and WP ROOT. SF" >&2
fi
if [ "$status" -eq 0 ] && [ "$a" = "$b" ] && [ "$c" = "$d" ] && [ -n "$a" ]; then
  echo "== The trees match: every file arrived intact." >&2
  exit 0
fi
echo "== The trees differ:" >&2
diff <(echo "$a"; echo "$c") <(echo "$b"; echo "$d") >&2 || true
exit 1
