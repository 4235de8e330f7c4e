#!/usr/bin/env bash
# Runs a Windows program under Wine in the host namespace of a simulated site
# of two bridges made for it alone, removed when it ends.
#   wine_in_site.sh DEVSIM PROGRAM.exe ARGS...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
devsim=$1; shift
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
name="swlwin-$$"
trap '"$site" down --name "$name" >/dev/null 2>&1 || true' EXIT
"$site" run --name "$name" --devsim "$devsim" --devices 6 --two-bridges -- "$here/wine_run.sh" "$@"
