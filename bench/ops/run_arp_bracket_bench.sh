#!/usr/bin/env bash
# Runs the ARP bracket benchmark inside a network namespace made for it and
# removed on exit (root). The table is seeded as a small host's might be:
# stale neighbours and one administrator's PERMANENT entry. Repetitions are
# interleaved so that every way is measured side by side.
# Usage: run_arp_bracket_bench.sh BENCH [neighbours] [benchmark flags]
# With BEFORE=OTHER_BENCH (the same source built from an earlier tree), the
# two binaries run in turns, ROUNDS (5) each, in the same namespace, and the
# medians of each way's per-round medians are printed side by side.
set -euo pipefail
bench=$1; shift
neighbours=32
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then neighbours=$1; shift; fi
[ "$(id -u)" -eq 0 ] || { echo "needs root to make a namespace"; exit 77; }
ns=swlb-arp-$$
trap 'ip netns del "$ns" 2>/dev/null || true' EXIT
ip netns add "$ns"
ip -n "$ns" link set lo up
ip -n "$ns" link add swb0 type veth peer name swb1
ip -n "$ns" addr add 10.78.1.1/24 dev swb0
ip -n "$ns" link set swb0 up
ip -n "$ns" link set swb1 up
for i in $(seq 1 "$neighbours"); do
  ip -n "$ns" neigh replace "10.78.2.$i" lladdr "02:00:00:78:02:$(printf %02x "$i")" dev swb0 nud stale
done
ip -n "$ns" neigh replace 10.78.1.60 lladdr 02:00:00:78:01:60 dev swb0 nud permanent
run() { # run BENCH [flags]
  local b=$1; shift
  SWLB_ARP_NETNS=$ns ip netns exec "$ns" "$b" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false "$@"
}
if [ -z "${BEFORE:-}" ]; then
  run "$bench" --benchmark_repetitions=10 "$@"
  exit
fi
out=$(mktemp)
trap 'ip netns del "$ns" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 1 "${ROUNDS:-5}"); do
  run "$BEFORE" --benchmark_repetitions=3 "$@" | sed -n 's/^\([a-z_]*\) *\([0-9.]*\) us per command.*/before \1 \2/p' >>"$out"
  run "$bench" --benchmark_repetitions=3 "$@" | sed -n 's/^\([a-z_]*\) *\([0-9.]*\) us per command.*/after \1 \2/p' >>"$out"
done
python3 - "$out" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    side, name, us = line.split()
    runs.setdefault((side, name), []).append(float(us))
base = statistics.median(runs[("before", "plain_steps")])
print(f"{'way':14} {'before us':>10} {'after us':>10} {'after/before':>13}   medians of {len(runs[('before','plain_steps')])} rounds")
for name in ["plain_steps", "pin_made", "pin_restoring", "pin_shared", "pin_none"]:
    b = statistics.median(runs.get(("before", name), [0])) or float("nan")
    a = statistics.median(runs.get(("after", name), [0]))
    print(f"{name:14} {b:10.1f} {a:10.1f} {a / b:12.2f}x")
PY
