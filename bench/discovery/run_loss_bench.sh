#!/usr/bin/env bash
# Broadcast discovery of N simulated devices (default 50) whose links each
# lose P % of the datagrams each way (default 5), with one probe and with
# three, in a site made for this run and removed on any exit. Needs root.
#   run_loss_bench.sh BENCH DEVSIM [--devices N] [--loss P] [benchmark flags...]
# Target: with 3 probes, at least 99.5 % of the devices found per search
# (averaged over 20 searches), and no duplicate record.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
bench=$(realpath "$1") devsim=$(realpath "$2"); shift 2
devices=50 loss=5
while [ $# -gt 0 ]; do
  case $1 in
    --devices) devices=$2; shift 2 ;;
    --loss) loss=$2; shift 2 ;;
    *) break ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
name="swlb-loss-$$"
trap '"$site" down --name "$name" >/dev/null 2>&1 || true' EXIT
"$site" up --name "$name" --devsim "$devsim" --devices "$devices" --wait 120 >/dev/null
"$site" link --name "$name" --device all "loss=$loss"
"$site" exec --name "$name" -- "$bench" --benchmark_color=false "$@" | grep -v -e '^Mac_Address: ' -e '^search probes: '
