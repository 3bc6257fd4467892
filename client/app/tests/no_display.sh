#!/usr/bin/env bash
# Started where there is no desktop session (no display at all, or a display nobody serves), the
# program says in one line that it needs one and ends with exit code 1.
# Usage: no_display.sh <smsorlimar>
set -uo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime" ORLIMAR_SECRETS=file
# The program logs here rather than beside itself in the build.
export ORLIMAR_PROGRAM_FOLDER="$work"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

failed=0
# A display number far above any this machine's sessions use, with no server behind it.
for display in "" ":987"; do
  if [ -z "$display" ]; then unset DISPLAY; else export DISPLAY="$display"; fi
  "$program" >"$work/out" 2>"$work/err"
  code=$?
  if [ "$code" -ne 1 ]; then
    echo "FAIL: DISPLAY='$display': exit code $code, not 1" >&2
    failed=1
  fi
  if [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q "needs a desktop session" "$work/err"; then
    echo "FAIL: DISPLAY='$display': not one line saying a desktop session is needed:" >&2
    cat "$work/err" >&2
    failed=1
  fi
  if [ -s "$work/out" ]; then
    echo "FAIL: DISPLAY='$display': the program wrote on its output:" >&2
    cat "$work/out" >&2
    failed=1
  fi
done
exit "$failed"
