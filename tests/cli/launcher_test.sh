#!/usr/bin/env bash
# The swlink launcher: the library's diagnostic lines go to the log file and
# never into the tool's stdout or stderr, --verbose shows them instead, a
# file shared by stdout and stderr keeps every line in order, and the exit
# status tells success from failure.
#   launcher_test.sh SWLINK
# Runs itself in an empty network namespace (needs root; 77 = skipped).
set -euo pipefail
swlink=$1
if [ -z "${SWL_CLI_IN_NETNS:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root for a network namespace"; exit 77; }
  SWL_CLI_IN_NETNS=1 exec unshare --net -- "$0" "$@"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SWLINK_LOG=$tmp/swlink.log
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok - $*"; }

# A device address that does not convert: the library logs "error ret=..."
# and answers -1, without touching any table.
bad=(arp set not-an-address 020000000001 127.0.0.1)

rc=0; "$swlink" "${bad[@]}" >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "a failed command exited $rc, not 1"
[ ! -s "$tmp/out" ] || fail "stdout of a failed command: $(cat "$tmp/out")"
grep -qx 'arp set not-an-address: -1 (general failure: .*)' "$tmp/err" || fail "stderr: $(cat "$tmp/err")"
! grep -q 'error ret=' "$tmp/err" || fail "a library line reached stderr"
grep -q 'error ret=' "$SWLINK_LOG" || fail "the library line is not in the log: $(cat "$SWLINK_LOG")"
pass "library lines go to the log; the result line with its meaning to stderr, exit 1"

rc=0; "$swlink" "${bad[@]}" --verbose >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "--verbose exited $rc"
grep -q 'error ret=' "$tmp/out" || fail "--verbose did not show the library line: $(cat "$tmp/out")"
pass "--verbose shows the library lines"

{ echo before; "$swlink" "${bad[@]}" --json || true; "$swlink" "${bad[@]}" || true; echo after; } >"$tmp/both" 2>&1
got=$(sed -E 's/\(general failure:.*\)/(...)/; s/"meaning":"[^"]*"/"meaning":"..."/' "$tmp/both")
want='before
{"event":"result","command":"arp set","device":"not-an-address","status":-1,"meaning":"...","ok":false}
arp set not-an-address: -1 (...)
  the library'"'"'s diagnostic lines are in '"$SWLINK_LOG"'
after'
[ "$got" = "$want" ] || fail "a file shared by stdout and stderr holds:
$got"
pass "stdout and stderr sharing one file keep every line, in order"

"$swlink" --version >"$tmp/out" || fail "--version failed"
grep -q '^swlink ' "$tmp/out" || fail "--version printed $(cat "$tmp/out")"
rc=0; "$swlink" sweep >/dev/null 2>"$tmp/err" || rc=$?
[ "$rc" = 2 ] || fail "a usage error exited $rc, not 2"
pass "exit status 0 for --version, 2 for a usage error"

# The live count of a search shows on a terminal only, never with --json.
# This namespace has no interface up, so the search ends at once.
"$swlink" discover >"$tmp/out" 2>&1 || true
! grep -q 'searching' "$tmp/out" || fail "the live count reached a file"
head -1 "$tmp/out" | grep -qx 'ip  mac  model  name  serial  host  ipflag  configPort' || fail "no table header: $(cat "$tmp/out")"
script -qec "$swlink discover" /dev/null >"$tmp/tty" 2>&1 || true
grep -q 'searching: 0 devices found' "$tmp/tty" || fail "no live count on a terminal: $(cat -A "$tmp/tty")"
script -qec "$swlink discover --json" /dev/null >"$tmp/tty" 2>&1 || true
! grep -q 'searching' "$tmp/tty" || fail "the live count showed with --json"
pass "the live count of a search shows on a terminal, not in a file or with --json"
