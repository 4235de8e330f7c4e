#!/usr/bin/env bash
# with_site.sh DEVSIM DEVICES SILENT [--drop-raw] [--fault-device I:FAULT]... -- CMD...
# Runs CMD in the host namespace of a fresh site of DEVICES devices and
# SILENT silent addresses, removed when CMD ends, however it ends. With
# --drop-raw, CMD runs without CAP_NET_RAW. Needs root: exits 77 without it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
devsim=$1 devices=$2 silent=$3
shift 3
drop=() faults=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  case $1 in
    --drop-raw) drop=(capsh --drop=cap_net_raw --) ;;
    --fault-device) faults+=(--fault-device "$2"); shift ;;
    *) echo "with_site.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
shift
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
name="swsw-$$"
trap '"$site" down --name "$name" >/dev/null 2>&1 || true' EXIT
cmd=("$@")
if [ ${#drop[@]} -gt 0 ]; then
  # capsh runs its argument through bash -c: quote each word.
  cmd=("${drop[@]}" -c "$(printf '%q ' "$@")")
fi
"$site" run --name "$name" --devices "$devices" --silent "$silent" --devsim "$devsim" \
  "${faults[@]}" -- "${cmd[@]}"
