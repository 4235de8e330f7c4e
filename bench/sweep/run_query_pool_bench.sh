#!/usr/bin/env bash
# Information queries that do not hold the sweep up (root). A /24,
# 10.231.1.1 to 10.231.1.254, in a site of 200 devices: devices 1 to 150
# answer everything, devices 151 to 200 answer ping but hold their
# information answer past the 3 s query timeout (PCs and printers on a real
# site), and .201 to .254 are silent. The sweep runs with the default pacing.
#   run_query_pool_bench.sh BENCH DEVSIM [RUNS] [BASELINE_BENCH]
# Each run sweeps once with BENCH (and once with BASELINE_BENCH, side by
# side, when given); the medians follow. Target: within 1.1x of the pacing
# floor + 3 s (the last query's timeout).
set -euo pipefail
bench=$(realpath "$1") devsim=$(realpath "$2") runs=${3:-3}
baseline=${4:+$(realpath "$4")}
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
name="swsw-qbench-$$"
tmp=$(mktemp -d)
trap '"$site" down --name "$name" >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
faults=()
for i in $(seq 151 200); do faults+=(--fault-device "$i:info:delay=5000"); done
"$site" up --name "$name" --devices 200 --devsim "$devsim" --wait 120 "${faults[@]}" >/dev/null
for i in $(seq 1 254); do echo "10.231.1.$i"; done >"$tmp/range24"
for i in $(seq 151 200); do echo "10.231.1.$i"; done >"$tmp/ping_only"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
wall_of() { sed -n 's/.*| wall *\([0-9.]*\) s.*/\1/p'; }
for r in $(seq 1 "$runs"); do
  if [ -n "$baseline" ]; then
    "$site" exec --name "$name" -- "$baseline" "/24 baseline" "$tmp/range24" | tee -a "$tmp/base.out" || true
  fi
  "$site" exec --name "$name" -- "$bench" "/24 query pool" "$tmp/range24" --ping-only "$tmp/ping_only" \
    | tee -a "$tmp/pool.out" || true
done
floor=$(sed -n 's/.*floor *\([0-9.]*\) s.*/\1/p' "$tmp/pool.out" | head -1)
pool=$(wall_of <"$tmp/pool.out" | median)
echo "median of $runs: query pool ${pool} s, floor + 3 s = ${floor} s, ratio $(awk -v a="$pool" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')"
if [ -n "$baseline" ]; then
  base=$(wall_of <"$tmp/base.out" | median)
  echo "median of $runs: baseline ${base} s, ratio to floor + 3 s $(awk -v a="$base" -v b="$floor" 'BEGIN { printf "%.3f", a / b }')"
fi
