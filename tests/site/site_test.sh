#!/usr/bin/env bash
# Integration checks of sim/site against the real device simulator.
#   site_test.sh CASE DEVSIM     CASE: basic | two_bridges | restart | certs | run | links
# Needs root; exits 77 (skipped) without it.
set -euo pipefail
case_name=$1
devsim=$2
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
name="swlt-site-$$"
state="/run/swl-site/$name"
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
unset SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE || true

cleanup() { "$site" down --name "$name" >/dev/null 2>&1 || true; "$site" down --name "$name-2" >/dev/null 2>&1 || true; rm -f "$tmp"/*; rmdir "$tmp" 2>/dev/null || true; }
tmp=$(mktemp -d)
trap cleanup EXIT

fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }
pass() { echo "ok - $*"; }

# The 24-byte handshake request and the first 24 bytes of its 40-byte reply.
printf 'vorn_cmd\x4e\x52\x4f\x56\x08\x00\x00\x00\x10\x08\x01\x01\x00\x00\x00\x00' >"$tmp/handshake.bin"
reply_head="4e524f56200000001008010118000000000000011000000"0

field() { # field INDEX COLUMN -> value from devices.tsv
  awk -F'\t' -v i="$1" -v c="$2" 'NR==1 { for (k = 1; k <= NF; k++) { h=$k; sub(/^#/, "", h); col[h]=k } next }
    $1 == i { print $col[c] }' "$state/devices.tsv"
}

# curl in the host namespace with the default trust store; prints curl's exit.
handshake() { # handshake [--no-ca] IP OUT
  local ca=() ; if [ "$1" = --no-ca ]; then ca=(--no-ca); shift; fi
  local rc=0
  "$site" exec --name "$name" "${ca[@]}" -- curl -sS --max-time 10 ${connect_timeout:+--connect-timeout "$connect_timeout"} -o "$2" \
    --data-binary @"$tmp/handshake.bin" "https://$1:443/vorn_cmd/vorn_cmd" 2>"$tmp/curl.err" || rc=$?
  echo "$rc"
}

check_reply() { # check_reply FILE WHAT
  local size hex
  size=$(stat -c %s "$1")
  [ "$size" -eq 40 ] || fail "$2: reply is $size bytes, not 40"
  hex=$(od -An -v -tx1 "$1" | tr -d ' \n')
  [ "${hex:0:48}" = "$reply_head" ] || fail "$2: reply starts ${hex:0:48}"
}

check_round_trip() { # check_round_trip IP
  local rc
  rc=$(handshake "$1" "$tmp/reply.bin")
  [ "$rc" = 0 ] || fail "curl to $1 trusting the test CA exited $rc: $(cat "$tmp/curl.err")"
  check_reply "$tmp/reply.bin" "handshake with $1"
  pass "handshake with $1 over verified HTTPS"
}

check_untrusted() { # check_untrusted IP
  local rc
  rc=$(handshake --no-ca "$1" "$tmp/reply.bin")
  [ "$rc" = 60 ] || fail "curl --no-ca to $1 exited $rc, not 60"
  pass "without the test CA, $1 fails verification"
}

check_host_links() { # check_host_links EXPECTED...
  local got want
  got=$("$site" exec --name "$name" -- ip -o link show | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }' | sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "host namespace links are '$got', want '$want'"
  pass "host namespace holds only: $want"
}

check_root_untouched() {
  if ip -o link show | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }' | grep -Eqx 'br[01]|h[01]|d[0-9]+'; then
    fail "a site interface appeared in the root namespace"
  fi
  ! grep -q "swl-site" /proc/self/mountinfo || fail "a site mount is visible in the root mount namespace"
  pass "root namespace has no site interface or mount"
}

check_gone() { # check_gone PID...
  local left
  left=$(ip netns list | awk '{print $1}' | grep -E "^$name-" || true)
  [ -z "$left" ] || fail "namespaces left after down: $left"
  [ ! -e "$state" ] || fail "state folder left after down"
  for pid in "$@"; do
    ! alive "$pid" || fail "process $pid left after down"
  done
  pass "down left no namespace, process or state"
}

site_pids() { awk '{print $1}' "$state/pids"; }

# Running or sleeping; a zombie waiting for its reaper counts as gone.
alive() { local st; st=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null) && [ "$st" != Z ]; }

up() { "$site" up --name "$name" --devsim "$devsim" "$@" || fail "up $* failed"; }

case "$case_name" in
basic)
  up --devices 3 --silent 2
  [ -f "$state/site.env" ] || fail "no site.env"
  . "$state/site.env"
  [ "$SWL_SITE_DEVICES" = 3 ] || fail "site.env says $SWL_SITE_DEVICES devices"
  [ "$(grep -vc '^#' "$state/devices.tsv")" = 3 ] || fail "devices.tsv does not list 3 devices"
  [ "$(echo "$SWL_SITE_SILENT" | tr ',' '\n' | wc -l)" = 2 ] || fail "not 2 silent addresses"
  for i in 1 2 3; do check_round_trip "$(field $i ip)"; done
  check_untrusted "$(field 2 ip)"
  # The control socket of device I is that device's: one request each so far.
  for i in 1 3; do
    got=$("$site" ctl --name "$name" --device $i -- count) || fail "ctl count on device $i failed"
    [ "$got" = "ok 1" ] || fail "device $i counted '$got' after one handshake"
  done
  if "$site" ctl --name "$name" --device 1 -- no-such-command >/dev/null; then
    fail "ctl passed an 'err' reply off as success"
  fi
  pass "ctl reaches each device and passes its verdict on"
  check_host_links lo eth0
  check_root_untouched
  # A silent address has no device: nothing takes the connection.
  rc=$(connect_timeout=1 handshake "${SWL_SITE_SILENT%%,*}" "$tmp/none.bin")
  [ "$rc" != 0 ] || fail "a silent address answered"
  pass "silent address ${SWL_SITE_SILENT%%,*} does not answer"
  pids=$(site_pids)
  "$site" down --name "$name" >/dev/null || fail "down failed"
  # shellcheck disable=SC2086
  check_gone $pids
  "$site" down --name "$name" >/dev/null || fail "a second down failed"
  pass "down twice"
  ;;
two_bridges)
  up --devices 4 --two-bridges
  . "$state/site.env"
  check_host_links lo eth0 eth1
  [ "$(field 1 net)" != "$(field 2 net)" ] || fail "devices 1 and 2 share a bridge"
  check_round_trip "$(field 1 ip)"
  check_round_trip "$(field 2 ip)"
  # Each device sees only its own subnet's host.
  ns2=$(field 2 ns)
  ip netns exec "$ns2" ip -4 -o addr show dev eth0 | grep -q "${SWL_SITE_SUBNET2%.*.*/*}" \
    || fail "device 2 is not on $SWL_SITE_SUBNET2"
  pass "devices split over $SWL_SITE_SUBNET and $SWL_SITE_SUBNET2"
  # A broadcast probe from each host address reaches the devices of its bridge only.
  for pair in "$SWL_SITE_HOST_IP 0" "$SWL_SITE_HOST_IP2 1"; do
    set -- $pair
    got=$("$site" exec --name "$name" -- python3 "$here/probe_broadcast.py" "$1" "$SWL_SITE_DISC_PORT" | tr '\n' ' ')
    want=$(awk -F'\t' -v n="$2" '!/^#/ && $9 == n { print $3 }' "$state/devices.tsv" | LC_ALL=C sort | tr '\n' ' ')
    [ "$got" = "$want" ] || fail "broadcast from $1 answered by '$got', want '$want'"
  done
  pass "broadcast stays on its own bridge"
  ;;
restart)
  up --devices 2
  first=$(site_pids)
  # A second up of the same name must clear the first one's leftovers.
  rm -f "$state/site.env"
  up --devices 2
  for pid in $first; do
    ! alive "$pid" || fail "process $pid of the first run survived a new up"
  done
  pass "a new up removes the previous run's processes"
  check_round_trip "$(field 2 ip)"
  # A failing up tears down what it made.
  if "$site" up --name "$name" --devsim /bin/false --devices 2 --wait 5 2>"$tmp/up.err"; then
    fail "up with a device that exits at once succeeded"
  fi
  grep -q "exited" "$tmp/up.err" || fail "failed up did not say why: $(cat "$tmp/up.err")"
  check_gone
  ;;
certs)
  # Device 2 serves the untrusted certificate, device 3 the wrong-name one.
  up --devices 3 --fault-device 2:all:cert=untrusted --fault-device 3:all:cert=wrongname
  . "$state/site.env"
  check_round_trip "$(field 1 ip)"
  ip2=$(field 2 ip) ip3=$(field 3 ip)
  rc=$(handshake "$ip2" "$tmp/reply.bin")
  [ "$rc" = 60 ] && grep -q "local issuer" "$tmp/curl.err" \
    || fail "untrusted certificate on $ip2: curl $rc, $(cat "$tmp/curl.err")"
  # Trusting the other CA instead shows that only the issuer is wrong.
  "$site" exec --name "$name" -- curl -sS --max-time 10 -o "$tmp/reply.bin" --cacert "$SWL_SITE_UNTRUSTED_CA" \
    --data-binary @"$tmp/handshake.bin" "https://$ip2:443/vorn_cmd/vorn_cmd" || fail "untrusted certificate does not name $ip2"
  check_reply "$tmp/reply.bin" "handshake with $ip2 trusting the other CA"
  pass "untrusted certificate: valid for the device, from a CA nobody trusts"
  rc=$(handshake "$ip3" "$tmp/reply.bin")
  [ "$rc" = 60 ] && grep -q "subject name" "$tmp/curl.err" \
    || fail "wrong-name certificate on $ip3: curl $rc, $(cat "$tmp/curl.err")"
  pass "wrong-name certificate: trusted, but names another address"
  "$site" ctl --name "$name" --device 2 -- fault clear all >/dev/null || fail "ctl fault clear failed"
  check_round_trip "$ip2"
  ;;
run)
  # run: up, the command in the host namespace, down; the status is the command's.
  rc=0
  "$site" run --name "$name" --devsim "$devsim" --devices 2 -- \
    sh -c 'curl -sS --max-time 10 -o /dev/null --data-binary @"$1" "https://$2:443/vorn_cmd/vorn_cmd" && exit 7' \
    sh "$tmp/handshake.bin" 10.231.1.2 >/dev/null || rc=$?
  [ "$rc" = 7 ] || fail "run gave $rc, not the command's 7"
  check_gone
  # A run killed before its tear-down is swept by the next up.
  "$site" run --name "$name" --devsim "$devsim" --devices 2 -- sleep 60 >/dev/null &
  runner=$!
  for _ in $(seq 100); do [ -f "$state/site.env" ] && break; sleep 0.1; done
  [ -f "$state/site.env" ] || fail "run did not bring its site up"
  pids=$(site_pids)
  kill -KILL "$runner"
  wait "$runner" 2>/dev/null || true
  "$site" run --name "$name-2" --devsim "$devsim" --devices 1 -- true >/dev/null 2>&1 || fail "second run failed"
  # shellcheck disable=SC2086
  check_gone $pids
  pass "an orphaned run's site is removed by the next up"
  ;;
links)
  # Link faults: a wire only where one is asked for, its values changed in
  # place, each direction's loss on its own side, partitions and resets that
  # end with `clear`, and nothing left after `down`.
  up --devices 3 --link-device 2:delay=60
  ip1=$(field 1 ip) ip2=$(field 2 ip) ns1=$(field 1 ns)
  br="$name-br"
  master() { ip -n "$br" -o link show "$1" | grep -o 'master [^ ]*' | cut -d' ' -f2; }
  [ "$(master d1)" = br0 ] || fail "the clean device 1 is on $(master d1), not br0"
  [ "$(master d2)" = wb2 ] && [ "$(master tb2)" = br0 ] || fail "device 2 is not on its wire"
  ! ip -n "$br" link show ta1 >/dev/null 2>&1 || fail "a wire for the clean device 1"
  rtt() { "$site" exec --name "$name" -- ping -c 3 -i 0.2 -W 2 -q "$1" | awk -F/ '/^rtt/ { print int($5) }'; }
  r=$(rtt "$ip2"); [ "${r:-0}" -ge 110 ] || fail "device 2's round trip is ${r:-none} ms, not 120"
  r=$(rtt "$ip1"); [ "${r:-99}" -lt 20 ] || fail "device 1's round trip is ${r:-none} ms"
  pass "a wire (delay 60 ms each way) for device 2 alone"
  wf=$(cat "$state/link/2/wf.pid")
  "$site" link --name "$name" --device 2 delay=5 || fail "link delay=5 failed"
  r=$(rtt "$ip2"); [ "${r:-99}" -lt 40 ] || fail "device 2's round trip is still ${r:-none} ms"
  [ "$(cat "$state/link/2/wf.pid")" = "$wf" ] || fail "a changed wire was rebuilt"
  pass "a changed wire keeps its wirefilter"
  # Loss towards the host: the device still gets the host's datagram.
  probe() { "$site" exec --name "$name" -- python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM); s.sendto(b"x",(sys.argv[1],50000))' "$1"; }
  for way in in out; do
    "$site" ctl --name "$name" --device 2 -- clear >/dev/null
    "$site" link --name "$name" --device 2 "loss-$way=100" || fail "link loss-$way failed"
    probe "$ip2"; sleep 0.3
    got=$("$site" ctl --name "$name" --device 2 -- count)
    want="ok 1"; [ $way = out ] && want="ok 0"
    [ "$got" = "$want" ] || fail "with loss-$way=100 device 2 counted '$got'"
    [ "$(rtt "$ip2")" = "" ] || fail "with loss-$way=100 device 2 still answers ping"
  done
  pass "loss-in drops only what goes to the host, loss-out only what comes from it"
  "$site" link --name "$name" --device 1 partition || fail "link partition failed"
  [ "$(rtt "$ip1")" = "" ] || fail "a partitioned device 1 answers ping"
  "$site" link --name "$name" --device 1 reset || fail "link reset failed"
  [ -n "$(rtt "$ip1")" ] || fail "a reset link drops ping"
  rc=$(connect_timeout=3 handshake "$ip1" "$tmp/reset.bin")
  [ "$rc" = 7 ] || fail "curl over a reset link exited $rc, not 7 (refused)"
  ip netns exec "$ns1" nft list table inet swl_link >/dev/null || fail "no reset table in $ns1"
  "$site" link --name "$name" --device 1 clear || fail "link clear failed"
  check_round_trip "$ip1"
  ! ip netns exec "$ns1" nft list table inet swl_link >/dev/null 2>&1 || fail "the reset table stayed"
  pass "partition and reset, then clear"
  "$site" link --name "$name" --bridge cap=1M || fail "link --bridge cap failed"
  [ "$(master h0)" = wbh0 ] || fail "the host's link is not on its wire"
  "$site" link --name "$name" | grep -q "^host h0	cap=1000000$" || fail "link shows: $("$site" link --name "$name")"
  "$site" link --name "$name" --device 2 clear || fail "link clear of device 2 failed"
  [ "$(master d2)" = br0 ] || fail "device 2 is not back on br0"
  ! ip -n "$br" link show ta2 >/dev/null 2>&1 || fail "device 2's taps stayed"
  alive "$wf" && fail "device 2's wirefilter $wf still runs"
  check_round_trip "$ip2"
  pass "clear takes a wire down"
  if "$site" link --name "$name" --device 9 partition 2>/dev/null; then fail "a fault on no device"; fi
  if "$site" link --name "$name" --device 1 delay=x 2>/dev/null; then fail "a bad fault word"; fi
  pids=$(site_pids)
  "$site" down --name "$name" >/dev/null || fail "down failed"
  # shellcheck disable=SC2086
  check_gone $pids
  pgrep -f "/run/swl-site/$name/" >/dev/null && fail "a wire process outlived down"
  pass "down takes every wire with it"
  ;;
*)
  fail "unknown case"
  ;;
esac
echo "PASS $case_name"
