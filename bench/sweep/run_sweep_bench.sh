#!/usr/bin/env bash
# The ping sweep at scale in a simulated site of 950 devices (root):
#   - a /24 (10.231.4.1-254: 200 devices, 54 addresses with nothing behind them),
#   - a list of 1000 addresses (the 950 devices, then 50 silent addresses),
# each swept with information queries (as range and list discovery do) and
# with the engine alone, beside the floor that the sweep's pacing sets for
# that list, and fping over the same addresses in the same run, paced as the
# sweep is (5 tries, 6 s wait, 16 ms apart) and with its own defaults.
#   run_sweep_bench.sh BENCH DEVSIM
# Targets: wall within 1.2x of the floor; under 20% of one core for the
# engine over 1000 addresses.
set -euo pipefail
bench=$(realpath "$1") devsim=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
name="swsw-bench-$$"
tmp=$(mktemp -d)
trap '"$site" down --name "$name" >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
"$site" up --name "$name" --devices 950 --devsim "$devsim" --wait 120 >/dev/null
state="/run/swl-site/$name"

for i in $(seq 1 254); do echo "10.231.4.$i"; done >"$tmp/range24"
{ awk -F'\t' '!/^#/ { print $3 }' "$state/devices.tsv"; for i in $(seq 201 250); do echo "10.231.4.$i"; done; } >"$tmp/list1000"

fping_run() { # fping_run LABEL LIST ARGS...: wall, CPU and how many it found alive
  local label=$1 list=$2; shift 2
  "$site" exec --name "$name" -- bash -c '
    TIMEFORMAT="%R %U %S"
    { time fping -q -a "${@:2}" -f "$0" >"$0.alive" 2>"$0.err"; } 2>"$0.time" || true
    read -r real user sys <"$0.time"
    awk -v l="$1" -v n="$(wc -l <"$0")" -v a="$(wc -l <"$0.alive")" -v r="$real" -v u="$user" -v s="$sys" \
      "BEGIN { printf \"%-22s %5d addresses | alive %4d | wall %6.2f s | cpu %5.2f s = %4.1f%% of a core\\n\", l, n, a, r, u + s, 100 * (u + s) / r }"' "$list" "$label" "$@"
}

cd "$tmp"
echo "sweep (pacing floor: max of requests x 16 ms, silent tries x 6 s / 64 slots, last silent start + 5 x 6 s)"
"$site" exec --name "$name" -- "$bench" "/24 with queries" "$tmp/range24" || true
"$site" exec --name "$name" -- "$bench" "/24 engine" "$tmp/range24" --engine-only || true
"$site" exec --name "$name" -- "$bench" "1000 with queries" "$tmp/list1000" || true
"$site" exec --name "$name" -- "$bench" "1000 engine" "$tmp/list1000" --engine-only || true
echo "fping, same addresses"
fping_run "/24 fping paced" "$tmp/range24" -r 4 -t 6000 -B 1 -i 16
fping_run "/24 fping defaults" "$tmp/range24"
fping_run "1000 fping paced" "$tmp/list1000" -r 4 -t 6000 -B 1 -i 16
fping_run "1000 fping defaults" "$tmp/list1000"
