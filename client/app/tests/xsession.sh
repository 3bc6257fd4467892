# What the scripts that run the real program share: a private session (home, settings, data and
# runtime folders of its own) on a virtual X display of its own, removed at exit.
# Sourced; sets $work and DISPLAY, and $shot (optional) names the screenshot taken on failure.
fail() {
  echo "FAIL: $*" >&2
  [ -z "${shot:-}" ] || import -window root "${shot%.png}-failed.png" 2>/dev/null || true
  exit 1
}

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$(( $(date +%s%N) + $1 * 1000000000 )); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_RUNTIME_DIR="$work/runtime" ORLIMAR_SECRETS=file QT_QPA_PLATFORM=xcb
# The program logs here rather than beside itself in the build.
export ORLIMAR_PROGRAM_FOLDER="$work/home"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/cwd" "$XDG_CONFIG_HOME/SMSOrlimar"
chmod 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

start_display() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}
