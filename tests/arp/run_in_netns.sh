#!/usr/bin/env bash
# Runs a command inside a network namespace made for it, never in the
# caller's: the namespace and everything in it are removed on exit, also on
# failure. Modes:
#   site       test interfaces (below), the command with full rights
#   no-rights  the same, the command without CAP_NET_ADMIN, one entry seeded
#   bare       only a loopback interface that is down, no addresses
# site:  swt0 10.77.1.1/24 (02:00:00:77:01:01) <-veth-> peer namespace
#        swt1 10.77.1.2/24 (02:00:00:77:01:02); swt2 10.77.2.1/24 <-veth->
#        swt3 (no address), both ends here; swt4 10.77.4.1/24, left down.
#        Each of swt2 and swt4 also has an address under an alias label
#        (10.77.2.9 "swt2:9", 10.77.4.9 "swt4:9").
set -euo pipefail
mode=$1; shift
if [ "$(id -u)" -ne 0 ]; then
  echo "run_in_netns: needs root to make a namespace; skipped" >&2
  exit 77
fi
ns=swlt-arp-$$
peer=swlt-arpp-$$

cleanup() {
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
}
trap cleanup EXIT

ip netns add "$ns"
if [ "$mode" != bare ]; then
  ip netns add "$peer"
  ip -n "$ns" link set lo up
  ip -n "$ns" link add swt0 address 02:00:00:77:01:01 type veth \
    peer name swt1 address 02:00:00:77:01:02 netns "$peer"
  ip -n "$ns" link add swt2 type veth peer name swt3
  ip -n "$ns" link add swt4 type veth peer name swt5
  ip -n "$ns" addr add 10.77.1.1/24 dev swt0
  ip -n "$ns" addr add 10.77.2.1/24 dev swt2
  ip -n "$ns" addr add 10.77.4.1/24 dev swt4
  ip -n "$ns" addr add 10.77.2.9/24 dev swt2 label swt2:9
  ip -n "$ns" addr add 10.77.4.9/24 dev swt4 label swt4:9
  ip -n "$peer" addr add 10.77.1.2/24 dev swt1
  for dev in swt0 swt2 swt3; do ip -n "$ns" link set "$dev" up; done
  ip -n "$peer" link set swt1 up
fi

export SWLT_ARP_NETNS=$ns
case $mode in
  site|bare)
    ip netns exec "$ns" "$@" ;;
  no-rights)
    ip -n "$ns" neigh add 10.77.1.60 lladdr 00:00:00:77:01:60 dev swt0 nud permanent
    # Bounding-set drop: the command, though root, cannot change the tables.
    ip netns exec "$ns" capsh --drop=cap_net_admin -- -c 'exec "$@"' capsh "$@" ;;
  *)
    echo "run_in_netns: unknown mode $mode" >&2; exit 2 ;;
esac
