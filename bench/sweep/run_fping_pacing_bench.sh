#!/usr/bin/env bash
# A caller's pacing beside fping's (root). A /24 of mostly silent addresses,
# 10.231.1.0/24 in a site of 20 devices (.1 to .20; the other 234 addresses
# have nothing behind them), swept side by side, RUNS times each, from the
# site's host namespace:
#   - fping -g 10.231.1.0/24 -B 1 -i 16 -t 500 -r 2 (16 ms apart, 500 ms
#     wait, three tries, no back-off);
#   - the library's sweep with SWLINK64_SWEEP_WAIT_MS=500 and
#     SWLINK64_SWEEP_TRIES=3, with information queries (sweep_bench);
#   - the tool: swlink sweep 10.231.1.0/24 --timeout 500 --retries 2 (JVM
#     start and the table included).
#   run_fping_pacing_bench.sh BENCH DEVSIM SWLINK [RUNS]
# Target: the sweep within 1.2x of fping (medians).
set -euo pipefail
bench=$(realpath "$1") devsim=$(realpath "$2") swlink=$(realpath "$3") runs=${4:-3}
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
name="swsw-fbench-$$"
tmp=$(mktemp -d)
chmod 755 "$tmp"
trap '"$site" down --name "$name" >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
"$site" up --name "$name" --devices 20 --devsim "$devsim" --wait 60 >/dev/null
for i in $(seq 1 254); do echo "10.231.1.$i"; done >"$tmp/range24"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
timed() { # timed OUT CMD...: wall seconds of CMD appended to OUT
  local out=$1; shift
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >"$tmp/last.out" 2>"$tmp/last.err" || true
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f\n", b - a }' >>"$out"
}
for r in $(seq 1 "$runs"); do
  timed "$tmp/fping" "$site" exec --name "$name" -- fping -q -a -g 10.231.1.0/24 -B 1 -i 16 -t 500 -r 2
  echo "run $r fping:  $(tail -1 "$tmp/fping") s, alive $(wc -l <"$tmp/last.out")"
  "$site" exec --name "$name" -- env SWLINK64_SWEEP_WAIT_MS=500 SWLINK64_SWEEP_TRIES=3 \
    "$bench" "/24 wait 500 tries 3" "$tmp/range24" | tee -a "$tmp/sweep.out" || true
  timed "$tmp/tool" "$site" exec --name "$name" -- env SWLINK_LOG="$tmp/tool.log" \
    "$swlink" sweep 10.231.1.0/24 --timeout 500 --retries 2
  echo "run $r tool:   $(tail -1 "$tmp/tool") s, devices $(grep -c '^10\.' "$tmp/last.out" || true)"
done
f=$(median <"$tmp/fping")
s=$(sed -n 's/.*| wall *\([0-9.]*\) s.*/\1/p' "$tmp/sweep.out" | median)
t=$(median <"$tmp/tool")
echo "median of $runs: fping $f s | library sweep $s s, ratio $(awk -v a="$s" -v b="$f" 'BEGIN { printf "%.3f", a / b }')" \
  "| tool $t s, ratio $(awk -v a="$t" -v b="$f" 'BEGIN { printf "%.3f", a / b }')"
