#!/usr/bin/env bash
# The swlink launcher: the library's diagnostic lines go to the log and
# never into the tool's stdout or stderr, -v shows them on stderr, a file
# shared by stdout and stderr keeps every line in order; the log is 0600 in
# a 0700 folder of the user's own, never a link or another user's folder,
# and keeps one older generation.
#   launcher_test.sh SWLINK
# Runs itself in an empty network namespace with a /tmp of its own (needs
# root; 77 = skipped).
set -euo pipefail
swlink=$1
if [ -z "${SWL_CLI_IN_NETNS:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root for a network namespace"; exit 77; }
  SWL_CLI_IN_NETNS=1 exec unshare --net --mount -- "$0" "$@"
fi
mount --make-rprivate /
# A checkout under /tmp (a CI clone, say) would vanish under the new /tmp:
# its top folder is bound back into it.
real=$(readlink -f "$swlink")
top=
case $real in /tmp/?*/*) top=/tmp/$(cut -d/ -f3 <<<"$real") ;; esac
[ -z "$top" ] || mount --bind /tmp /mnt
mount -t tmpfs -o mode=1777 tmpfs /tmp
if [ -n "$top" ]; then
  mkdir "$top" && mount --bind "/mnt/${top#/tmp/}" "$top"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SWLINK_LOG=$tmp/swlink.log
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok - $*"; }

# This namespace has no interface up: discovery has no socket to wait on,
# logs "Select error! ..." and answers -1.
rc=0; "$swlink" discover >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "a failed command exited $rc, not 1"
grep -qx 'swlink: discover: no interface to send the probe from (status -1)' "$tmp/err" || fail "stderr: $(cat "$tmp/err")"
! grep -q 'Select error' "$tmp/out" "$tmp/err" || fail "a library line reached the user's output"
grep -q '^Select error! Errno=' "$SWLINK_LOG" || fail "the library line is not in the log: $(cat "$SWLINK_LOG")"
[ "$(stat -c %a "$SWLINK_LOG")" = 600 ] || fail "the log is mode $(stat -c %a "$SWLINK_LOG")"
! ls -A "$tmp" | grep -q '^\.swlink-run' || fail "this run's files were left: $(ls -A "$tmp")"
pass "library lines go to the log (0600), the cause to stderr, exit 1"

rc=0; "$swlink" discover -v --json >"$tmp/out" 2>"$tmp/err" || rc=$?
grep -q '^Select error! Errno=' "$tmp/err" || fail "-v did not show the library line: $(cat "$tmp/err")"
! grep -qv '^{"type":' "$tmp/out" || fail "-v put something other than JSON lines on stdout: $(cat "$tmp/out")"
pass "-v shows the library lines on stderr, stdout stays JSON"

{ echo before; "$swlink" discover --json || true; "$swlink" -q discover || true; echo after; } >"$tmp/both" 2>&1
want='before
{"type":"error","schema":1,"command":"discover","device":null,"exit":1,"status":-1,"message":"no interface to send the probe from"}
ip  mac  model  name  serial  host  ipflag  configPort
swlink: discover: no interface to send the probe from (status -1)
after'
[ "$(cat "$tmp/both")" = "$want" ] || fail "a file shared by stdout and stderr holds:
$(cat "$tmp/both")"
pass "stdout and stderr sharing one file keep every line, in order"

"$swlink" --version >"$tmp/out" || fail "--version failed"
grep -q '^swlink ' "$tmp/out" || fail "--version printed $(cat "$tmp/out")"
rc=0; "$swlink" sweep >/dev/null 2>"$tmp/err" || rc=$?
[ "$rc" = 2 ] || fail "a usage error exited $rc, not 2"
pass "exit status 0 for --version, 2 for a usage error"

# The live count of a search shows on a terminal's stderr only, never with --json.
"$swlink" discover >"$tmp/out" 2>&1 || true
! grep -q 'searching' "$tmp/out" || fail "the live count reached a file"
script -qec "$swlink discover 2>&1 >/dev/null" /dev/null >"$tmp/tty" 2>&1 || true
grep -q 'searching: 0 devices found' "$tmp/tty" || fail "no live count on a terminal's stderr: $(cat -A "$tmp/tty")"
script -qec "$swlink discover --json" /dev/null >"$tmp/tty" 2>&1 || true
! grep -q 'searching' "$tmp/tty" || fail "the live count showed with --json"
pass "the live count of a search shows on a terminal's stderr, not in a file or with --json"

# discover --probes N reaches the library as SWLINK64_SEARCH_PROBES, in
# either spelling; a sweep's options never set it.
for form in "--probes 3" "--probes=3"; do
  : >"$SWLINK_LOG"
  # shellcheck disable=SC2086
  "$swlink" discover $form >/dev/null 2>&1 || true
  grep -q 'search probes: SWLINK64_SEARCH_PROBES=3$' "$SWLINK_LOG" || fail "discover $form: no probes line in the log"
done
: >"$SWLINK_LOG"
"$swlink" discover >/dev/null 2>&1 || true
! grep -q 'search probes' "$SWLINK_LOG" || fail "discover without --probes set the probes"
pass "discover --probes N reaches the library through the launcher"

# Where the log goes without SWLINK_LOG.
unset SWLINK_LOG
run() { env -u HOME -u XDG_STATE_HOME "$@" "$swlink" discover >/dev/null 2>"$tmp/err" || true; }
mkdir -m 0700 "$tmp/run"
run XDG_RUNTIME_DIR="$tmp/run"
log=$tmp/run/swlink/swlink.log
[ -f "$log" ] || fail "without HOME the log is not under XDG_RUNTIME_DIR: $(cat "$tmp/err")"
[ "$(stat -c '%a %u' "$tmp/run/swlink")" = "700 $(id -u)" ] || fail "the log's folder is $(stat -c '%a %u' "$tmp/run/swlink")"
[ "$(stat -c %a "$log")" = 600 ] || fail "the log is mode $(stat -c %a "$log")"
pass "without HOME the log is in XDG_RUNTIME_DIR/swlink, 0700, the log 0600"

rm -rf "$tmp/run/swlink"; mkdir "$tmp/elsewhere"; ln -s "$tmp/elsewhere" "$tmp/run/swlink"
run XDG_RUNTIME_DIR="$tmp/run"
[ ! -e "$tmp/elsewhere/swlink.log" ] || fail "the log followed a link"
[ -f "/tmp/swlink-$(id -u)/swlink.log" ] || fail "after a link the log is not in /tmp/swlink-UID: $(cat "$tmp/err")"
pass "a folder that is a link is never used"

rm -rf "/tmp/swlink-$(id -u)"; mkdir -m 0777 "/tmp/swlink-$(id -u)"; chown 65534 "/tmp/swlink-$(id -u)"
rc=0; env -u HOME -u XDG_STATE_HOME -u XDG_RUNTIME_DIR "$swlink" discover >/dev/null 2>"$tmp/err" || rc=$?
[ "$rc" = 6 ] && grep -q 'no folder of this user' "$tmp/err" || fail "another user's folder: exit $rc, $(cat "$tmp/err")"
[ -z "$(ls -A "/tmp/swlink-$(id -u)")" ] || fail "something was written into another user's folder"
pass "another user's folder, made first, is never used"

# A run killed before it could append its lines leaves its files; the next launch collects them.
rm -f "$tmp/run/swlink"; mkdir -m 0700 "$tmp/run/swlink"
printf 'line of a killed run\n' >"$tmp/run/swlink/.swlink-run-4194303.lines"
run XDG_RUNTIME_DIR="$tmp/run"
grep -q '^line of a killed run$' "$tmp/run/swlink/swlink.log" || fail "a killed run's lines were not collected"
[ ! -e "$tmp/run/swlink/.swlink-run-4194303.lines" ] || fail "a killed run's file was left"
pass "the lines of a killed run are collected by the next launch"

export SWLINK_LOG=$tmp/rot/swlink.log
mkdir -m 0700 "$tmp/rot"; head -c 8388700 /dev/zero >"$SWLINK_LOG"
"$swlink" discover >/dev/null 2>&1 || true
[ "$(stat -c %s "$SWLINK_LOG.1")" = 8388700 ] || fail "the full log was not kept as one older generation"
grep -q '^Select error' "$SWLINK_LOG" && [ "$(stat -c %a "$SWLINK_LOG")" = 600 ] || fail "the new log after rotation"
pass "a full log becomes the older generation"
