#!/usr/bin/env bash
# Brings up a one-device site, gives its export a 10 MiB configuration and
# runs files_bench from the site's host namespace; the site and the scratch
# folder are removed on every exit.
#   run_files_bench.sh FILES_BENCH DEVSIM [REPS]
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
bench=$1 devsim=$2 reps=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
name="swlf-bench-$$"
scratch=$(mktemp -d /tmp/swlf-bench.XXXXXX)
trap '"$site" down --name "$name" >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
"$site" up --name "$name" --devices 1 --devsim "$devsim" >/dev/null
"$site" ctl --name "$name" --device 1 -- fault add export:data-size=10485760 >/dev/null
ip=$(awk -F'\t' '$1 == 1 { print $3 }' "/run/swl-site/$name/devices.tsv")
"$site" exec --name "$name" -- "$bench" "$ip" 443 "$scratch" "$reps"
# A device that never answers "100 Continue": the plain upload waits for it
# on every large body, the library sends no Expect header.
"$site" ctl --name "$name" --device 1 -- fault add all:no-continue >/dev/null
echo
echo "with a device that never sends 100 Continue:"
"$site" exec --name "$name" -- "$bench" "$ip" 443 "$scratch" "$reps" quick
