#!/usr/bin/env bash
# A sweep through swlink (a real JVM) over N simulated devices (default 100)
# whose links each lose P % of the frames each way (default 5), with the
# default tries, ROUNDS times (default 3), in a site made for this run and
# removed on any exit: how many devices answer ping, and how many of their
# information queries (one attempt, 3 s) fail. --link FAULTS puts other link
# faults in place of the loss (delay=100+25: a 200 ms round trip), --retries
# N passes swlink's -r. --baseline-library LIB sweeps a second time in each
# round with that libswlink64.so (SWLINK_LIBRARY), right after the first,
# so two builds are measured side by side on the same links. Needs root.
#   sweep_under_loss.sh SWLINK DEVSIM [--devices N] [--loss P | --link FAULTS] [--rounds R]
#                       [--wait MS] [--retries N] [--baseline-library LIB]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
swlink=$(realpath "$1") devsim=$(realpath "$2"); shift 2
devices=100 loss=5 rounds=3 wait=500 link="" retries=() baseline=""
while [ $# -gt 0 ]; do
  case $1 in
    --devices) devices=$2; shift 2 ;;
    --loss) loss=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --wait) wait=$2; shift 2 ;;
    --link) link=$2; shift 2 ;;
    --retries) retries=(-r "$2"); shift 2 ;;
    --baseline-library) baseline=$(realpath "$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
name="swlb-sl-$$"
work=$(mktemp -d)
trap '"$site" down --name "$name" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
mkdir -m 700 "$work/log"
"$site" up --name "$name" --devsim "$devsim" --devices "$devices" --wait 120 >/dev/null
"$site" link --name "$name" --device all "${link:-loss=$loss}"
first=$(awk -F'\t' '$1 == 1 { print $3 }' "/run/swl-site/$name/devices.tsv")
last=$(awk -F'\t' -v n="$devices" '$1 == n { print $3 }' "/run/swl-site/$name/devices.tsv")
echo "sweep $first..$last, $devices devices, links ${link:-loss=$loss}, -t $wait ${retries[*]:-(default tries)}"
sweep_once() { # sweep_once ROUND LABEL [env assignments...]
  local r=$1 label=$2; shift 2
  local start took found not_device silent seen
  seen=0
  [ ! -f "$work/log/swlink.log" ] || seen=$(wc -l <"$work/log/swlink.log")
  start=$(date +%s.%N)
  "$site" exec --name "$name" -- env SWLINK_LOG="$work/log/swlink.log" "$@" \
    "$swlink" --json sweep "$first" "$last" -t "$wait" "${retries[@]}" >"$work/out" 2>/dev/null || true
  took=$(echo "$(date +%s.%N) - $start" | bc)
  found=$(grep -c '"type":"device"' "$work/out" || true)
  not_device=$(grep -c '"type":"not_device"' "$work/out" || true)
  silent=$(grep -c '"type":"unreachable"' "$work/out" || true)
  printf 'round %d%s: %d devices, %d answered ping but failed the query, %d never answered, %.1f s\n' \
    "$r" "$label" "$found" "$not_device" "$silent" "$took"
  # Why each failed query failed: the library's own line, status and curl result.
  tail -n +"$((seen + 1))" "$work/log/swlink.log" | sed -n 's/^Information query of .* failed: /  failed: /p' \
    | sort | uniq -c
}
for r in $(seq "$rounds"); do
  if [ -n "$baseline" ]; then
    sweep_once "$r" " (baseline)" SWLINK_LIBRARY="$baseline"
    sweep_once "$r" " (this build)"
  else
    sweep_once "$r" ""
  fi
done
