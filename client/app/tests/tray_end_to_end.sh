#!/usr/bin/env bash
# The real program under a virtual X display with a real system tray beside it: started in the
# tray ("/M") its icon is embedded and no window shows; a second start hands "Show" over and
# ends, and the running copy shows its main window; "Exit" on the tray menu ends it with code 0.
# The first start also registers the accounting components shipped beside the program.
# Missing tools fail the test.
# Usage: tray_end_to_end.sh <smsorlimar> [screenshot.png]
set -euo pipefail
program="$1"
shot="${2:-}"

source "$(dirname "$0")/xsession.sh"
for tool in Xvfb xdotool xwininfo xprop xdpyinfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup installs it)"
done
if command -v trayer >/dev/null; then tray_tool=trayer
elif command -v tint2 >/dev/null; then tray_tool=tint2
else fail "no system tray program (trayer or tint2) is installed"; fi

# The getting-started wizard has been through, so no window of it comes in between; the
# background cycle's requests may go only to a closed port on this machine.
printf '[SMS]\nWizard=TRUE\nS1=127.0.0.1\nP1=1\nS2=127.0.0.1\nP2=1\nS3=0.0.0.0\nP3=0\n' \
  >"$XDG_CONFIG_HOME/SMSOrlimar/SMSOrlimar.ini"
start_display

start_tray() {
  if [ "$tray_tool" = trayer ]; then
    trayer --edge top --align right --widthtype pixel --width 200 --height 32 \
      --transparent false >>"$work/tray.log" 2>&1 &
  else
    tint2 >>"$work/tray.log" 2>&1 &
  fi
  pids+=($!)
}
# A tray started on a display that has only just come up now and then never maps its window:
# one more try, and its own log when that fails too.
start_tray
if ! wait_for 20 xdotool search --class "$tray_tool"; then
  start_tray
  wait_for 20 xdotool search --class "$tray_tool" ||
    fail "$tray_tool did not start: $(tr '\n' ' ' <"$work/tray.log")"
fi
panel="$(xdotool search --class "$tray_tool" | while read -r w; do
  xwininfo -id "$w" | grep -q 'Map State: IsViewable' && echo "$w"; done | head -n1)"
[ -n "$panel" ] || fail "no visible $tray_tool window"

cd "$work/cwd"
"$program" /M >"$work/first.log" 2>&1 &
first=$!
pids+=($first)

embedded() { xwininfo -tree -id "$panel" | grep -q '("smsorlimar" "SMSOrlimar")'; }
icon() {
  xwininfo -tree -id "$panel" | awk '/\("smsorlimar" "SMSOrlimar"\)/ {print $1; exit}'
}
# The program's main window, titled "SMS Service" (the embedded icon is none).
window() {
  xdotool search --onlyvisible --pid "$first" --name '^SMS Service$' |
    grep -vx "$(printf '%d' "$(icon)")" | head -n1
}
export -f window icon
export panel

wait_for 60 embedded || fail "the tray icon was not embedded in $tray_tool ($(cat "$work/first.log"))"
export first
[ -z "$(window)" ] || fail "started with /M, the main window showed"
echo "started in the tray: tray icon $(icon) in $tray_tool"

# The first start entered the accounting components shipped beside the program, once its first
# window (here the tray icon) was up.
registry="$XDG_CONFIG_HOME/orlimar/com-classes.ini"
for id in Ledra.ObjSearch Ledra.Customer Ledra.Vendor Ledra.Employee; do
  wait_for 30 grep -qF "$id" "$registry" ||
    fail "$id was not registered at start ($(cat "$work/first.log"))"
done
for lib in seekgate clientgate suppliergate staffgate; do
  grep -qF "$(cd "$(dirname "$program")" && pwd)/lib$lib.so" "$registry" ||
    fail "lib$lib.so beside the program is not the registered library"
done
echo "the accounting components were registered at start"

# A second start brings the main window up through the running copy.
start=$(date +%s)
"$program" >"$work/second.log" 2>&1 || fail "the second copy ended with $? ($(cat "$work/second.log"))"
[ $(( $(date +%s) - start )) -lt 20 ] || fail "the second copy took too long"
wait_for 30 window || fail "the running copy did not show its window for the second start"
kill -0 "$first" || fail "the first copy ended"
echo "second start handed Show over: window $(window)"
[ -z "$shot" ] || import -window root "$shot"

# Exit from the tray menu.
read -r x y w h < <(xwininfo -id "$(icon)" |
  awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /Width/ {w=$NF}
       /Height/ {h=$NF} END {print x, y, w, h}')
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 3
# The menu is a pop-up of the program's own, apart from its icon.
menu() {
  xwininfo -root -children | awk '/"SMSOrlimar": \("smsorlimar" "SMSOrlimar"\)/ {print $1}' |
    while read -r m; do
      xwininfo -id "$m" | grep -q 'Map State: IsViewable' && echo "$m"
    done | head -n1
}
export -f menu
wait_for 20 bash -c '[ -n "$(menu)" ]' || fail "the tray menu did not open"
xdotool key Up Return
wait_for 30 bash -c "! kill -0 $first" || fail "Exit did not end the program"
set +e
wait "$first"
code=$?
set -e
[ "$code" -eq 0 ] || fail "the program ended with code $code ($(cat "$work/first.log"))"
echo "Exit ended the program with code 0"
