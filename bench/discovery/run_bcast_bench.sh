#!/usr/bin/env bash
# Broadcast discovery of N simulated devices (default 250) beside the floor
# of a search nobody answers, in a site made for this run and removed on any
# exit. Needs root.
#   run_bcast_bench.sh BENCH DEVSIM [--devices N] [benchmark flags...]
# Target: every device reported exactly once, within 0.5 s + 0.2 s for 250.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
bench=$1 devsim=$2; shift 2
devices=250
if [ "${1:-}" = --devices ]; then devices=$2; shift 2; fi
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
name="swlb-bc-$$"
trap '"$site" down --name "$name" >/dev/null 2>&1 || true' EXIT
"$site" run --name "$name" --devsim "$devsim" --devices "$devices" --wait 120 -- \
  "$bench" --benchmark_color=false "$@" | grep -v '^Mac_Address: '
