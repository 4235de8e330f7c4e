#!/usr/bin/env bash
# Broadcast discovery of N simulated devices (default 250), with and without
# the devices in the host's neighbour table, and a search fed sixty bad
# datagrams from a silent address, beside the floor of a search nobody
# answers, in a site made for this run and removed on any exit.
# With --before OLD, OLD (the same benchmark built from an earlier tree) runs
# first in the same site, so the two are side by side. Needs root.
#   run_bcast_bench.sh BENCH DEVSIM [--devices N] [--before OLD] [benchmark flags...]
# Target: every device reported exactly once, within 0.5 s + 0.2 s for 250,
# with and without neighbour entries; sixty bad datagrams within the floor.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
bench=$(realpath "$1") devsim=$(realpath "$2"); shift 2
devices=250 before=""
while [ $# -gt 0 ]; do
  case $1 in
    --devices) devices=$2; shift 2 ;;
    --before) before=$(realpath "$2"); shift 2 ;;
    *) break ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
name="swlb-bc-$$"
trap '"$site" down --name "$name" >/dev/null 2>&1 || true' EXIT
"$site" up --name "$name" --devsim "$devsim" --devices "$devices" --silent 1 --wait 120 >/dev/null
for b in $before "$bench"; do
  echo "== $b"
  "$site" exec --name "$name" -- "$b" --benchmark_color=false "$@" | grep -v '^Mac_Address: '
done
