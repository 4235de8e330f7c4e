#!/usr/bin/env bash
# Runs a command in the host namespace of a simulated site made for it alone
# and removed when it ends, also on failure or interruption.
#   run_in_site.sh DEVSIM [site up options...] -- CMD ARGS...
# Needs root; exits 77 (skipped) without it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
devsim=$1; shift
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
name="swlt-bc-$$"
trap '"$site" down --name "$name" >/dev/null 2>&1 || true' EXIT
"$site" run --name "$name" --devsim "$devsim" "$@"
