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
  # -v shows the library's lines as well; the verdict must not depend on it.
  for verbose in "" -v; do
    name=neither_socket_allowed_exits_7_with_the_reason${verbose:+_verbose}
    run sweep 127.0.0.1 127.0.0.3 $verbose
    [ "$rc" = 7 ] || fail "exit $rc, not 7"
    grep -q '^swlink: sweep: Nothing probed: raw ICMP sockets need CAP_NET_RAW.*ping_group_range' "$tmp/err" \
      || fail "no reason on stderr: $(cat "$tmp/err")"
    ! grep -qi success "$tmp/out" "$tmp/err" || fail "a sweep that probed nothing printed success"
    [ "$failed" = 1 ] || pass
  done
  name=neither_socket_allowed_json_carries_the_error
  run sweep --list 127.0.0.1 --json
  [ "$rc" = 7 ] || fail "exit $rc, not 7"
  grep -q '^{"type":"error","schema":1,"command":"sweep","device":null,"exit":7,"status":0,"message":"Nothing probed: ' "$tmp/out" \
    || fail "$(cat "$tmp/out")"
  ! grep -q '"type":"result"' "$tmp/out" || fail "a success record"
  ! grep -q '"type":"unreachable"' "$tmp/out" || fail "addresses never probed reported unreachable"
  [ "$failed" = 1 ] || pass
  name=neither_socket_allowed_prints_no_results
  run sweep 127.0.0.1 127.0.0.3
  [ "$rc" = 7 ] || fail "exit $rc, not 7"
  [ ! -s "$tmp/out" ] || fail "results of a sweep that probed nothing: $(cat "$tmp/out")"
  [ "$failed" = 1 ] || pass
  exit "$failed"
fi

name=cidr_block_skips_network_and_broadcast
run sweep 10.231.1.0/29 --port "$port" -t 200 -r 1 --json
[ "$rc" = 0 ] || fail "exit $rc: $(cat "$tmp/err")"
[ "$(grep -c '^{"type":"device","schema":1,"command":"sweep","ip":"10.231.1.[1-4]"' "$tmp/out")" = 4 ] \
  || fail "not 4 devices: $(cat "$tmp/out")"
grep -qx '{"type":"unreachable","schema":1,"command":"sweep","ip":"10.231.1.6"}' "$tmp/out" || fail "no unreachable record for .6"
[ "$(grep -c '"type":"unreachable"' "$tmp/out")" = 1 ] || fail "unreachable records: $(grep unreachable "$tmp/out")"
grep -q '^{"type":"not_device","schema":1,"command":"sweep","ip":"10.231.1.5","status":-' "$tmp/out" || fail "no not_device record for .5"
! grep -qv '^{"type":' "$tmp/out" || fail "a line that is not a JSON record: $(grep -v '^{"type":' "$tmp/out")"
! grep -q 'iplist\[[0-9]*\] = 10.231.1.[07]$' "$SWLINK_LOG" || fail "the network or broadcast address was probed"
[ "$failed" = 1 ] || pass

name=retries_and_timeout_reach_the_library_as_tries_and_wait
grep -q 'SWLINK64_SWEEP_TRIES=2: 2 requests per address' "$SWLINK_LOG" || fail "tries line missing"
grep -q 'SWLINK64_SWEEP_WAIT_MS=200: 200 ms wait per request' "$SWLINK_LOG" || fail "wait line missing"
[ "$(grep -c '^Ping 601e70a from socket' "$SWLINK_LOG")" = 2 ] || fail "10.231.1.6 did not get 2 requests"
[ "$failed" = 1 ] || pass

# -v also shows the library's lines on stderr; the summary is the same.
for verbose in "" -v; do
  name=text_ends_with_not_devices_and_unreachable_addresses${verbose:+_verbose}
  run sweep 10.231.1.1 10.231.1.8 --port "$port" -t 200 -r 0 $verbose
  [ "$rc" = 0 ] || fail "exit $rc: $(cat "$tmp/err")"
  grep -q '^not a device: 10.231.1.5 answers ping, but its information query failed: the connection to 10.231.1.5 broke (curl error 52' \
    "$tmp/out" || fail "$(cat "$tmp/out")"
  grep -qx 'unreachable: 10.231.1.6-10.231.1.8' "$tmp/out" || fail "$(cat "$tmp/out")"
  ! grep -q sweeping "$tmp/out" "$tmp/err" || fail "live counts reached a file"
  if [ -n "$verbose" ]; then
    grep -q '^dst = 10.231.1.1$' "$tmp/err" || fail "-v did not show the library's lines"
  else
    ! grep -q '^dst = ' "$tmp/out" "$tmp/err" || fail "a library line reached the user's output"
  fi
  [ "$failed" = 1 ] || pass
done

# Every way of writing the two options reaches the library: one silent
# address, its tries and wait as the library logs them.
for form in "spaced|-t 300 -r 1" "attached|-t300 -r1" "equals_short|-t=300 -r=1" \
            "long_spaced|--timeout 300 --retries 1" "long_equals|--timeout=300 --retries=1"; do
  IFS='|' read -r name args <<<"$form"
  name=pacing_written_$name
  # shellcheck disable=SC2086
  run sweep --list 10.231.1.6 --port "$port" $args
  # A silent address alone: no device found, exit 1.
  [ "$rc" = 1 ] || fail "exit $rc: $(cat "$tmp/err")"
  grep -q 'SWLINK64_SWEEP_TRIES=2: 2 requests per address' "$SWLINK_LOG" || fail "tries line missing"
  grep -q 'SWLINK64_SWEEP_WAIT_MS=300: 300 ms wait per request' "$SWLINK_LOG" || fail "wait line missing"
  [ "$failed" = 1 ] || pass
done

name=no_device_found_exits_1
run sweep --list 10.231.1.6,10.231.1.8 --port "$port" -t 200 -r 0
[ "$rc" = 1 ] || fail "exit $rc, not 1"
grep -q '^swlink: sweep: no device found$' "$tmp/err" || fail "$(cat "$tmp/err")"
grep -qx 'unreachable: 10.231.1.6' "$tmp/out" && grep -qx 'unreachable: 10.231.1.8' "$tmp/out" || fail "$(cat "$tmp/out")"
[ "$failed" = 1 ] || pass

name=nothing_can_be_sent_ends_the_sweep_early
# No route to 192.0.2.0/24 from the site's host namespace: every send fails.
run sweep 192.0.2.0/24 --port "$port" -t 6000 -r 4
[ "$rc" = 4 ] || fail "exit $rc, not 4: $(cat "$tmp/err")"
grep -q '^swlink: sweep: no echo request could be sent: Network is unreachable (errno 101); ended after' "$tmp/err" \
  || fail "$(cat "$tmp/err")"
! grep -q unreachable: "$tmp/out" || fail "addresses reported: $(head -3 "$tmp/out")"
grep -q '^--- swlink: exit 4$' "$SWLINK_LOG" || fail "the log does not record how the run ended"
[ "$failed" = 1 ] || pass

name=interrupt_prints_the_results_so_far
: >"$SWLINK_LOG"
rc=0; timeout -s INT 4 "$swlink" sweep 10.231.1.1 10.231.1.8 --port "$port" >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 130 ] || [ "$rc" = 124 ] || fail "exit $rc"
grep -q '^10.231.1.1 ' "$tmp/out" || fail "no device so far: $(cat "$tmp/out")"
grep -q 'sweep: interrupted; the results so far are above' "$tmp/err" || fail "$(cat "$tmp/err")"
! grep -q unreachable: "$tmp/out" || fail "addresses still being probed reported unreachable: $(cat "$tmp/out")"
grep -q '^--- swlink: stopped by a signal' "$SWLINK_LOG" || fail "the log does not record the interrupt"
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
