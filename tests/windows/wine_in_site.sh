#!/usr/bin/env bash
# Runs a Windows program under Wine in the host namespace of a simulated site
# made for it alone (six devices on two bridges, and the site options given),
# removed when it ends.
#   wine_in_site.sh DEVSIM [site options...] -- PROGRAM.exe ARGS...
# --no-ca among the options keeps the site's CA out of the host's bundle,
# and so out of the ROOT store that Wine fills from it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
devsim=$1; shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
shift
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
name="swlwin-$$"
trap '"$site" down --name "$name" >/dev/null 2>&1 || true' EXIT
"$site" run --name "$name" --devsim "$devsim" --devices 6 --two-bridges "${options[@]}" -- "$here/wine_run.sh" "$@"
