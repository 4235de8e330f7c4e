#!/usr/bin/env bash
# The soak: one JVM (Soak.java) runs COMMANDS mixed commands (default 10000)
# against DEVICES simulated devices (default 20), one thread a device, while
# this script switches link faults on and off at random (a random device
# each second: clean, delay, loss, cap, partition or reset), in a site made
# for this run and removed on any exit. Needs root.
#   run_soak.sh BUILD [--devices 20] [--commands 10000] [--timeout 5] [--seed N]
# Targets: no call past its bound + 2 s, every success matching the device's
# record, flat descriptors, threads and RSS after warm-up, no pin and no
# stray file at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
build=$(realpath "$1"); shift
devices=20 commands=10000 timeout=5 seed=$$
while [ $# -gt 0 ]; do
  case $1 in
    --devices) devices=$2; shift 2 ;;
    --commands) commands=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
name="swlb-soak-$$"
work=$(mktemp -d)
chmod 755 "$work"
mkdir "$work/out"
toggler=
# Every step of the tear-down runs whatever the one before it gave.
cleanup() {
  set +e
  if [ -n "$toggler" ]; then
    kill "$toggler" 2>/dev/null
    wait "$toggler" 2>/dev/null
  fi
  "$site" down --name "$name" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
"$site" up --name "$name" --devsim "$build/sim/devsim/vorn-devsim" --devices "$devices" --wait 120 >/dev/null
faults=(clear clear delay=100+25 loss=5 cap=1M partition reset)
RANDOM=$seed
(
  for _ in $(seq 3600); do
    [ -e "$work/done" ] && break
    "$site" link --name "$name" --device $((RANDOM % devices + 1)) "${faults[RANDOM % ${#faults[@]}]}" \
      >/dev/null 2>&1 || true
    sleep 1
  done
) &
toggler=$!
start=$(date +%s)
"$site" exec --name "$name" -- java -Xmx256m -cp "$build/java/swlink64.jar" "$here/Soak.java" \
  "$build/src/jni/libswlink64.so" "/run/swl-site/$name/devices.tsv" "$work/out" "$commands" "$timeout" \
  2>/dev/null | grep -oE '(overran|mismatch): .*|(commands|descriptors|threads|RSS|heap-less RSS|pins left|samples while) [0-9 a-z].*' || true
touch "$work/done"
echo "took $(( $(date +%s) - start )) s (seed $seed)"
