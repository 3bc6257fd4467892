#!/usr/bin/env bash
# Configuring a fresh build folder and then configuring it again (as a second scripts/run does)
# leaves every command of the program's build as the first configure wrote it, so a second
# build with nothing changed builds nothing.
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
commands() {
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORLIMAR_TESTS=OFF >/dev/null
  ninja -C "$work/build" -t commands smsorlimar | sort
}
commands >"$work/first"
commands >"$work/second"
if ! diff -u "$work/first" "$work/second"; then
  echo "The second configure changed the build commands above." >&2
  exit 1
fi
echo "$(wc -l <"$work/first") build commands, the same after a second configure"
