# Shared by bench.sh and versus.sh (sourced, with the work folder's name as $1, once
# build is set): the work folder and its clean-up, the console note, a fresh machine.
work=$(mktemp -d "$build/$1.XXXXXX")
running=()   # pids of the cases still running, stopped on the way out
cleanup() {
  for p in "${running[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
note() { echo "$*" >&2; }

# machine PREFIX: an empty prefix whose drive C: is its drive_c.
machine() {
  rm -rf "$1"; mkdir -p "$1/dosdevices" "$1/drive_c"
  ln -s "$1/drive_c" "$1/dosdevices/c:"
}
