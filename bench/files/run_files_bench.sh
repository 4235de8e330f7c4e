#!/usr/bin/env bash
# Brings up a one-device site, gives its export a 10 MiB configuration,
# starts files_tls_sink in the device's namespace (the device's address and
# certificate, port 8443) and runs files_bench from the site's host
# namespace; the sink, the site and the scratch folder are removed on every
# exit.
#   run_files_bench.sh FILES_BENCH DEVSIM [REPS]
# files_tls_sink is taken from beside FILES_BENCH. On a busy machine pin the
# whole run to idle cores: taskset -c 10-13 run_files_bench.sh ...
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
bench=$1 devsim=$2 reps=${3:-5}
sink_bin="$(dirname "$bench")/files_tls_sink"
sink_port=8443
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
name="swlf-bench-$$"
scratch=$(mktemp -d /tmp/swlf-bench.XXXXXX)
sink_pid=
cleanup() {
    if [ -n "$sink_pid" ]; then kill "$sink_pid" 2>/dev/null || true; wait "$sink_pid" 2>/dev/null || true; fi
    "$site" down --name "$name" >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT
"$site" up --name "$name" --devices 1 --devsim "$devsim" >/dev/null
"$site" ctl --name "$name" --device 1 -- fault add export:data-size=10485760 >/dev/null
dir="/run/swl-site/$name"
ip=$(awk -F'\t' '$1 == 1 { print $3 }' "$dir/devices.tsv")
ns=$(awk -F'\t' '$1 == 1 { print $2 }' "$dir/devices.tsv")
ip netns exec "$ns" "$sink_bin" --ip "$ip" --port "$sink_port" \
    --cert "$dir/dev/1/cert.pem" --key "$dir/ca/device.key" >"$scratch/sink.out" 2>&1 &
sink_pid=$!
for _ in $(seq 50); do grep -q listening "$scratch/sink.out" && break; sleep 0.1; done
grep -q listening "$scratch/sink.out" || { cat "$scratch/sink.out" >&2; exit 1; }
SWL_SINK_PID=$sink_pid "$site" exec --name "$name" -- "$bench" "$ip" 443 "$sink_port" "$scratch" "$reps"
# A device that never answers "100 Continue": curl waits for it on every
# large body, the library sends no Expect header.
"$site" ctl --name "$name" --device 1 -- fault add all:no-continue >/dev/null
echo
echo "the simulated device, never sending 100 Continue:"
"$site" exec --name "$name" -- "$bench" "$ip" 443 "$sink_port" "$scratch" 3 quick
