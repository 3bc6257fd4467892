#!/usr/bin/env bash
# The running program, with core files allowed by its session, leaves no core file when it
# crashes (it holds passwords and patients' messages in memory), and its core size limit is 0.
# Usage: no_core_file.sh <smsorlimar>
set -uo pipefail
program="$1"
work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT
pattern="$(cat /proc/sys/kernel/core_pattern)"
case "$pattern" in
  "|"*) echo "SKIP: cores go to a program here ($pattern), not to a file"; exit 0 ;;
esac
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_RUNTIME_DIR="$work/runtime" ORLIMAR_SECRETS=file QT_QPA_PLATFORM=offscreen
export ORLIMAR_PROGRAM_FOLDER="$work"
mkdir -p "$XDG_RUNTIME_DIR" "$work/cwd" && chmod 700 "$XDG_RUNTIME_DIR"
# As the program runs outside the sanitizers' build, which would otherwise forbid cores itself.
export ASAN_OPTIONS="detect_leaks=0:disable_coredump=0"
cd "$work/cwd"
ulimit -c unlimited 2>/dev/null || ulimit -c 65536
"$program" >"$work/out" 2>"$work/err" &
pid=$!
# Up once it has made its first file or its toolkit's threads; its first step comes long before.
for _ in $(seq 600); do
  [ -n "$(find "$work/config" "$work/data" -type f 2>/dev/null | head -1)" ] && break
  threads="$(awk '/^Threads:/ {print $2}' "/proc/$pid/status" 2>/dev/null)"
  [ "${threads:-0}" -ge 3 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
failed=0
if ! kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: the program ended before it could be looked at:" >&2
  cat "$work/err" >&2
  exit 1
fi
limit="$(awk '/^Max core file size/ {print $5}' "/proc/$pid/limits")"
if [ "$limit" != "0" ]; then
  echo "FAIL: the program's core size limit is $limit, not 0" >&2
  failed=1
fi
# SIGABRT ends a program with a core where one is allowed; no handler of the program's takes it
# (SIGQUIT is ignored by a job a script starts in the background).
kill -ABRT "$pid"
wait "$pid" 2>/dev/null
pid=""
cores="$(find "$work" -name 'core*' -type f 2>/dev/null)"
if [ -n "$cores" ]; then
  echo "FAIL: a crash left a core file:" >&2
  ls -l $cores >&2
  failed=1
fi
exit "$failed"
