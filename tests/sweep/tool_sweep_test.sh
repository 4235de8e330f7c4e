#!/usr/bin/env bash
# tool_sweep_test.sh SWLINK CASES: the tool's sweep in a site's host
# namespace (run by with_site.sh with 5 devices, device 5 without an
# information answer, and 3 silent addresses). CASES: "site" for every case
# that sweeps, "not-permitted" for a process without any ICMP socket.
set -uo pipefail
swlink=$1 cases=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SWLINK_LOG="$tmp/log"
port=${SWL_SITE_PORT:-443}
failed=0
fail() { echo "FAIL $name: $*" >&2; failed=1; }
pass() { echo "ok   $name"; }
run() { # run ARGS...: the tool's status in $rc, its output in $tmp/out and $tmp/err
  : >"$SWLINK_LOG"
  rc=0; "$swlink" "$@" >"$tmp/out" 2>"$tmp/err" || rc=$?
}

if [ "$cases" = not-permitted ]; then
  name=neither_socket_allowed_exits_7_with_the_reason
  run sweep 127.0.0.1 127.0.0.3
  [ "$rc" = 7 ] || fail "exit $rc, not 7"
  grep -q '^swlink: sweep: Nothing probed: raw ICMP sockets need CAP_NET_RAW.*ping_group_range' "$tmp/err" \
    || fail "no reason on stderr: $(cat "$tmp/err")"
  ! grep -qi success "$tmp/out" "$tmp/err" || fail "a sweep that probed nothing printed success"
  [ "$failed" = 1 ] || pass
  name=neither_socket_allowed_json_carries_the_error
  run sweep --list 127.0.0.1 --json
  [ "$rc" = 7 ] || fail "exit $rc, not 7"
  grep -q '^{"event":"error","command":"sweep","message":"Nothing probed: ' "$tmp/out" || fail "$(cat "$tmp/out")"
  ! grep -q '"ok":true' "$tmp/out" || fail "a success record"
  [ "$failed" = 1 ] || pass
  exit "$failed"
fi

name=cidr_block_skips_network_and_broadcast
run sweep 10.231.1.0/29 --port "$port" -t 200 -r 1 --json
[ "$rc" = 0 ] || fail "exit $rc: $(cat "$tmp/err")"
grep -c '"event":"device"\|"ip":"10.231.1.[1-4]"' "$tmp/out" | grep -qx 4 || fail "not 4 devices: $(cat "$tmp/out")"
grep -qx '{"event":"unreachable","address":"10.231.1.6"}' "$tmp/out" || fail "no unreachable record for .6"
[ "$(grep -c '"event":"unreachable"' "$tmp/out")" = 1 ] || fail "unreachable records: $(grep unreachable "$tmp/out")"
grep -q '^{"event":"not_device","address":"10.231.1.5","status":-' "$tmp/out" || fail "no not_device record for .5"
! grep -q 'iplist\[[0-9]*\] = 10.231.1.[07]$' "$SWLINK_LOG" || fail "the network or broadcast address was probed"
[ "$failed" = 1 ] || pass

name=retries_and_timeout_reach_the_library_as_tries_and_wait
grep -q 'SWLINK64_SWEEP_TRIES=2: 2 requests per address' "$SWLINK_LOG" || fail "tries line missing"
grep -q 'SWLINK64_SWEEP_WAIT_MS=200: 200 ms wait per request' "$SWLINK_LOG" || fail "wait line missing"
[ "$(grep -c '^Ping 601e70a from socket' "$SWLINK_LOG")" = 2 ] || fail "10.231.1.6 did not get 2 requests"
[ "$failed" = 1 ] || pass

name=text_ends_with_not_devices_and_unreachable_addresses
run sweep 10.231.1.1 10.231.1.8 --port "$port" -t200 --retries=0
[ "$rc" = 0 ] || fail "exit $rc: $(cat "$tmp/err")"
grep -q '^not a device: 10.231.1.5 answers ping, but its information query gave -' "$tmp/out" || fail "$(cat "$tmp/out")"
grep -qx 'unreachable: 10.231.1.6 10.231.1.7 10.231.1.8' "$tmp/out" || fail "$(cat "$tmp/out")"
! grep -q sweeping "$tmp/out" "$tmp/err" || fail "live counts reached a file"
grep -q 'SWLINK64_SWEEP_TRIES=1: 1 requests per address' "$SWLINK_LOG" || fail "--retries=0 did not give 1 try"
[ "$failed" = 1 ] || pass

name=live_counts_on_a_terminal
: >"$SWLINK_LOG"
script -qec "$swlink sweep 10.231.1.1 10.231.1.8 --port $port -t 200 -r 0" /dev/null >"$tmp/tty" 2>&1 || true
grep -q 'sweeping: sent [0-9]*, answered [0-9]*, waiting [0-9]*' "$tmp/tty" || fail "$(cat -A "$tmp/tty" | head)"
[ "$failed" = 1 ] || pass

for bad in "reversed_range|10.231.1.8 10.231.1.1|the range is reversed" \
           "timeout_below_range|10.231.1.1 10.231.1.2 --timeout 99|--timeout must be 100 to 6000" \
           "retries_above_range|10.231.1.1 10.231.1.2 --retries 5|--retries must be 0 to 4" \
           "not_a_cidr_block|10.231.1.0/33|not a CIDR block"; do
  IFS='|' read -r name args text <<<"$bad"
  # shellcheck disable=SC2086
  run sweep $args
  [ "$rc" = 2 ] || fail "exit $rc, not 2"
  grep -qF -- "$text" "$tmp/err" || fail "no '$text' in: $(head -2 "$tmp/err")"
  [ ! -s "$tmp/out" ] || fail "printed: $(cat "$tmp/out")"
  [ "$failed" = 1 ] || pass
done
exit "$failed"
