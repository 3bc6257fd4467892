#!/usr/bin/env bash
# The real program's first start under a virtual X display with no window manager: the
# getting-started wizard its load opens stands above the main window, where the user sees it.
# Usage: first_start_wizard.sh <smsorlimar>
set -euo pipefail
program="$1"

source "$(dirname "$0")/xsession.sh"
for tool in Xvfb xdotool xwininfo xdpyinfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done
# No "Wizard" setting: a first start. Requests may go only to a closed port on this machine.
printf '[SMS]\nS1=127.0.0.1\nP1=1\nS2=127.0.0.1\nP2=1\nS3=0.0.0.0\nP3=0\n' \
  >"$XDG_CONFIG_HOME/SMSOrlimar/SMSOrlimar.ini"
start_display

cd "$work/cwd"
"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)
shown() { xdotool search --onlyvisible --name "^$1\$"; }
# A start that ended fails at once with its words, rather than after the whole wait.
shown_or_ended() { shown "$1" || ! kill -0 "$program_pid"; }
wait_for 60 shown_or_ended 'SMS Service' && shown 'SMS Service' ||
  fail "the main window did not show ($(cat "$work/program.log"); display $DISPLAY" \
    "$(xdpyinfo >/dev/null 2>&1 && echo answers || echo does not answer))"
wait_for 30 shown 'Getting Started Wizard' || fail "the wizard did not show on a first start"
# The start's last step, once its first window is up, enters the components it ships.
wait_for 30 grep -qF Ledra.Employee "$XDG_CONFIG_HOME/orlimar/com-classes.ini" ||
  fail "the start did not finish ($(cat "$work/program.log"))"
# xwininfo lists the root's children top-most first.
order="$(xwininfo -root -children | grep -oE '"(SMS Service|Getting Started Wizard)"' | head -n2)"
[ "$(head -n1 <<<"$order")" = '"Getting Started Wizard"' ] ||
  fail "the main window covers the wizard (stacking, top first: $(tr '\n' ' ' <<<"$order"))"
echo "the wizard stands above the main window"
