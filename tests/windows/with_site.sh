#!/usr/bin/env bash
# Runs CMD in the host namespace of a fresh simulated site of DEVICES devices
# and SILENT silent addresses, removed afterwards however CMD ends. Needs
# root: exits 77 (skipped) without it.
#   with_site.sh DEVSIM DEVICES SILENT -- CMD...
set -euo pipefail
devsim=$1 devices=$2 silent=$3
shift 3
[ "${1:-}" = -- ] && shift
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../sim/site" run --name "swjh-$$" --devsim "$devsim" --devices "$devices" \
  --silent "$silent" -- "$@"
