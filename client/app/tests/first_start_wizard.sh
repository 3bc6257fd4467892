#!/usr/bin/env bash
# The real program's first start under a virtual X display with no window manager: the
# getting-started wizard its load opens stands above the main window, where the user sees it.
# Usage: first_start_wizard.sh <smsorlimar>
set -euo pipefail
program="$1"

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_for() {
  local limit=$(( $(date +%s%N) + $1 * 1000000000 )); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$limit" ] || return 1
    sleep 0.05
  done
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export XDG_RUNTIME_DIR="$work/runtime" ORLIMAR_SECRETS=file QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/cwd" "$XDG_CONFIG_HOME/SMSOrlimar"
chmod 700 "$XDG_RUNTIME_DIR"
# No "Wizard" setting: a first start. Requests may go only to a closed port on this machine.
printf '[SMS]\nS1=127.0.0.1\nP1=1\nS2=127.0.0.1\nP2=1\nS3=0.0.0.0\nP3=0\n' \
  >"$XDG_CONFIG_HOME/SMSOrlimar/SMSOrlimar.ini"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

cd "$work/cwd"
"$program" >"$work/program.log" 2>&1 &
pids+=($!)
shown() { xdotool search --onlyvisible --name "^$1\$"; }
wait_for 60 shown 'SMS Service' || fail "the main window did not show ($(cat "$work/program.log"))"
wait_for 30 shown 'Getting Started Wizard' || fail "the wizard did not show on a first start"
# The start's last step, once its first window is up, enters the components it ships.
wait_for 30 grep -qF Ledra.Employee "$XDG_CONFIG_HOME/orlimar/com-classes.ini" ||
  fail "the start did not finish ($(cat "$work/program.log"))"
# xwininfo lists the root's children top-most first.
order="$(xwininfo -root -children | grep -oE '"(SMS Service|Getting Started Wizard)"' | head -n2)"
[ "$(head -n1 <<<"$order")" = '"Getting Started Wizard"' ] ||
  fail "the main window covers the wizard (stacking, top first: $(tr '\n' ' ' <<<"$order"))"
echo "the wizard stands above the main window"
