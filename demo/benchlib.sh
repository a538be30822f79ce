# Shared by bench.sh and versus.sh (sourced, with the work folder's name as $1, once
# build is set): the work folder and its clean-up, the console note, a fresh machine.
work=$(mktemp -d "$build/$1.XXXXXX")
running=()   # pids of the cases still running, stopped on the way out
scratch=()   # further folders removed on the way out
cleanup() {
  for p in "${running[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "${scratch[@]}"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
note() { echo "$*" >&2; }

# machine PREFIX: an empty prefix whose drive C: is its drive_c.
machine() {
  rm -rf "$1"; mkdir -p "$1/dosdevices" "$1/drive_c"
  ln -s "$1/drive_c" "$1/dosdevices/c:"
}

# putblock NAME: standard input replaces what stands between NAME's two marker lines
# in $out (the markers stay); a file without them gets the block at its end. What
# stands outside the blocks, the accounts written by hand, is kept.
putblock() {
  local begin="<!-- $1: made by demo/$1.sh; a new run replaces everything down to the end marker -->"
  local end="<!-- $1: end -->"
  local tmp
  tmp=$(mktemp "$out.XXXXXX")
  cat > "$tmp.new"
  if [ -f "$out" ] && grep -qxF -- "$begin" "$out"; then
    awk -v b="$begin" -v e="$end" -v nf="$tmp.new" '
      $0 == e { skip = 0 }
      skip { next }
      { print }
      $0 == b { while ((getline l < nf) > 0) print l; skip = 1 }' "$out" > "$tmp"
  else
    { if [ -s "$out" ]; then cat "$out"; echo; fi
      echo "$begin"; cat "$tmp.new"; echo "$end"; } > "$tmp"
  fi
  cat "$tmp" > "$out"   # in place, so the file keeps its mode
  rm -f "$tmp" "$tmp.new"
}
