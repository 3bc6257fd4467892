#!/usr/bin/env bash
# scripts/setup against a stand-in apt (this machine's packages must not change): the start
# set-up installs no test package, and the test set-up installs nothing whose install would
# remove an installed package; it names what it left out, for the tests that then skip. While
# another package tool holds a lock, the set-up waits for it, for a bounded time.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/checkout/scripts"
cp "$src/scripts/setup" "$work/checkout/scripts/setup"

# apt-get: a simulated install prints "Remv vsftpd" when a package of $CONFLICTS is among those
# asked for; a real install logs what it was asked, and whether no service could start then.
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
w="$STUB_WORK"
args=" $* "
case "$args" in
  *" update "*) echo "update" >>"$w/apt.log"; exit 0 ;;
  *" install -s "*)
    for p in "$@"; do
      [[ " $CONFLICTS " == *" $p "* ]] && echo "Remv vsftpd [3.0.3-13+b2]"
      [[ "$p" == -* || "$p" == install ]] || echo "Inst $p (1.0 Debian:12/stable [amd64])"
    done
    exit 0 ;;
  *" install "*)
    # The set-up's own policy, or the one the machine already has.
    policy=allowed
    for f in "$w/policy-rc.d" /usr/sbin/policy-rc.d; do
      [ -x "$f" ] && { "$f"; [ $? -eq 101 ] && policy=denied; break; }
    done
    echo "install $* [services $policy]" >>"$w/apt.log"
    exit 0 ;;
esac
exit 1
STUB
# dpkg-query: only the packages in $INSTALLED are installed.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
for p in "$@"; do
  [[ " $INSTALLED " == *" $p "* ]] && printf '%s\tinstall ok installed\n' "$p"
done
exit 0
STUB
# Not root, so every change goes through sudo, which writes the service policy here instead.
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
args=()
for a in "$@"; do args+=("${a//\/usr\/sbin\/policy-rc.d/$STUB_WORK/policy-rc.d}"); done
exec "${args[@]}"
STUB
for s in systemctl update-rc.d invoke-rc.d; do printf '#!/bin/sh\nexit 0\n' >"$work/bin/$s"; done
chmod +x "$work/bin"/*
# The package tools' locks are stand-ins too: the machine's are never held here, and another
# package tool running on this machine does not make these cases wait.
export ORLIMAR_SETUP_LOCKS="$work/lock-frontend $work/lock"
touch "$work/lock-frontend" "$work/lock"

failures=0
fail() {
  echo "FAIL ($case): $*" >&2
  failures=$((failures + 1))
}
# Each case: its name, the set-up's argument, the installed packages, the ones that conflict.
while IFS='|' read -r case arg installed conflicts; do
  rm -f "$work/apt.log" "$work/policy-rc.d" "$work/out"
  mkdir -p "$work/checkout/build"
  echo "stale	vsftpd" >"$work/checkout/build/packages-left-out.txt"
  set +e
  PATH="$work/bin:$PATH" STUB_WORK="$work" INSTALLED="$installed" CONFLICTS="$conflicts" \
    bash "$work/checkout/scripts/setup" $arg >"$work/out" 2>&1
  rc=$?
  set -e
  log="$(cat "$work/apt.log" 2>/dev/null || true)"
  notes="$(cat "$work/checkout/build/packages-left-out.txt" 2>/dev/null || true)"
  [ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$work/out")"
  [ ! -e "$work/policy-rc.d" ] || fail "the service policy was left in place"
  case "$case" in
    start)
      [[ "$log" == *" qt6-base-dev "* && "$log" == *" libqt6sql6-sqlite "* ]] || fail "$log"
      for p in proftpd-core tinyproxy microsocks googletest imagemagick python3-pyftpdlib xvfb; do
        [[ "$log" != *" $p "* ]] || fail "the start set-up installs $p"
      done ;;
    desktop)
      [[ "$log" == *" xvfb "* && "$log" == *" openbox "* && "$log" != *" tinyproxy "* ]] ||
        fail "$log" ;;
    "vsftpd installed")
      [[ "$log" == *" tinyproxy "* && "$log" == *" --no-remove "* ]] || fail "$log"
      [[ "$log" == *"[services denied]"* ]] || fail "services could start: $log"
      for p in proftpd-core proftpd-mod-crypto proftpd-mod-vroot; do
        [[ "$log" != *" $p "* ]] || fail "$p installed though it removes vsftpd"
        grep -qx "$p	vsftpd" <<<"$notes" || fail "$p not noted: $notes"
        grep -q "$p is NOT installed: installing it would remove vsftpd" "$work/out" ||
          fail "not said: $(cat "$work/out")"
      done ;;
    "no conflict")
      [[ "$log" == *" proftpd-core "* && "$log" == *" tinyproxy "* ]] || fail "$log"
      [ -z "$notes" ] || fail "stale notes kept: $notes" ;;
    "all installed")
      [ -z "$log" ] || fail "apt was run: $log" ;;
  esac
done <<'CASES'
start|||proftpd-core proftpd-mod-crypto proftpd-mod-vroot
desktop|--desktop||
vsftpd installed|--tests|vsftpd|proftpd-core proftpd-mod-crypto proftpd-mod-vroot
no conflict|--tests||
CASES
all="$(bash -c "source <(sed -n '/^client_build=(/,/^packages=/p' '$src/scripts/setup'); \
  echo \${client_build[*]} \${client_run[*]} \${desktop[*]} \${tests[*]}")"
case="all installed"
rm -f "$work/apt.log"
PATH="$work/bin:$PATH" STUB_WORK="$work" INSTALLED="$all" CONFLICTS="" \
  bash "$work/checkout/scripts/setup" --tests >"$work/out" 2>&1 || fail "$(cat "$work/out")"
[ ! -e "$work/apt.log" ] || fail "apt was run: $(cat "$work/apt.log")"

# Another package tool holds a lock as apt and dpkg do (fcntl) or as flock(1) does, until the
# test closes its standard input; it says "held" once it holds it.
cat >"$work/holder.py" <<'HOLDER'
import fcntl, sys
f = open(sys.argv[2], "a")
if sys.argv[1] == "fcntl":
    fcntl.lockf(f, fcntl.LOCK_EX)
else:
    fcntl.flock(f, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()
HOLDER
# Starts a holder of $2 by $1; its pid in $holder. It lets go when the test closes $release, the
# only writer of its input (no child keeps a copy).
hold() {
  rm -f "$work/release" "$work/held"
  mkfifo "$work/release"
  exec {release}<>"$work/release"
  python3 "$work/holder.py" "$1" "$2" <"$work/release" >"$work/held" {release}>&- &
  holder=$!
  await "$work/held" held || fail "the holder never held $2"
}
let_go() {
  exec {release}>&-
  wait "$holder" || true
}
# Waits up to a minute for the text $2 in the file $1.
await() {
  local deadline=$((SECONDS + 60))
  until grep -q "$2" "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
run_setup() {
  PATH="$work/bin:$PATH" STUB_WORK="$work" INSTALLED="" CONFLICTS="" \
    bash "$work/checkout/scripts/setup" >"$work/out" 2>&1 {release}>&- &
  setup=$!
}
# The set-up's exit code in $rc, once it ends; a set-up still running after a minute is ended.
finish() {
  local deadline=$((SECONDS + 60))
  while kill -0 "$setup" 2>/dev/null && ((SECONDS < deadline)); do sleep 0.1; done
  kill -0 "$setup" 2>/dev/null && { kill "$setup"; fail "the set-up never ended"; }
  rc=0
  wait "$setup" || rc=$?
}

case="held, then let go"
rm -f "$work/apt.log"
hold fcntl "$work/lock"
ORLIMAR_SETUP_LOCK_WAIT=600 run_setup
await "$work/out" "waiting up to 10 minutes" || fail "no word of the wait: $(cat "$work/out")"
grep -q "holds $work/lock (python3, pid $holder)" "$work/out" || fail "holder not named: $(cat "$work/out")"
[ ! -e "$work/apt.log" ] || fail "apt ran while the lock was held: $(cat "$work/apt.log")"
let_go
finish
[ "$rc" -eq 0 ] || fail "exit code $rc: $(cat "$work/out")"
[[ "$(head -1 "$work/apt.log" 2>/dev/null)" == update && "$(cat "$work/apt.log")" == *" qt6-base-dev "* ]] ||
  fail "not installed after the wait: $(cat "$work/apt.log" 2>/dev/null)"
grep -q "has finished; going on" "$work/out" || fail "$(cat "$work/out")"

case="held past the bound"
rm -f "$work/apt.log"
hold flock "$work/lock-frontend"
ORLIMAR_SETUP_LOCK_WAIT=2 run_setup
finish
let_go
[ "$rc" -ne 0 ] || fail "the set-up went on under a held lock"
grep -q "waiting up to 2 seconds" "$work/out" &&
  grep -q "after 2 seconds $work/lock-frontend (python3, pid [0-9]*) is still held; nothing was installed" "$work/out" ||
  fail "$(cat "$work/out")"
[ ! -e "$work/apt.log" ] || fail "apt ran under a held lock: $(cat "$work/apt.log")"
exit $((failures > 0))
