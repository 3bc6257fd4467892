#!/usr/bin/env bash
# Started where it may keep too few files open for a run, the program says so, naming the limit
# and what it needs, and ends with exit code 1: it neither hangs behind a box nobody sees nor
# stops without a word. A limit lowered below the ceiling is raised, so only the ceiling counts.
# Usage: low_open_files.sh <smsorlimar>
set -uo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime" ORLIMAR_SECRETS=file QT_QPA_PLATFORM=offscreen
# The program logs here rather than beside itself in the build.
export ORLIMAR_PROGRAM_FOLDER="$work"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
command -v prlimit >/dev/null || { echo "FAIL: prlimit is not installed" >&2; exit 1; }

failed=0
# Limits at which the settings, the log database or the toolkit's own wake-up first fail, and
# one at which a run would start and then fail on its first busy moment.
for limit in 6 7 12 14 16 100; do
  mkdir -p "$work/cwd$limit" && cd "$work/cwd$limit"
  # Far longer than a refusal takes; a program that is still running then waits on a box.
  timeout -s KILL 60 prlimit --nofile="$limit:$limit" "$program" >"$work/out" 2>"$work/err"
  code=$?
  if [ "$code" -eq 137 ]; then
    echo "FAIL: limit $limit: still running after 60 seconds" >&2
    failed=1
  elif [ "$code" -ne 1 ]; then
    echo "FAIL: limit $limit: exit code $code, not 1" >&2
    failed=1
  fi
  if ! grep -q "keep only $limit files open at once, and SMS Orlimar needs" "$work/err"; then
    echo "FAIL: limit $limit: the limit is not named:" >&2
    cat "$work/err" >&2
    failed=1
  fi
  if [ -n "$(ls -A "$work/data" 2>/dev/null)" ] || [ -n "$(ls -A "$work/cwd$limit")" ]; then
    echo "FAIL: limit $limit: files were made before the refusal:" >&2
    find "$work/data" "$work/cwd$limit" >&2
    failed=1
  fi
done
exit "$failed"
