#!/usr/bin/env bash
# with_site.sh DEVSIM DEVICES SILENT [--drop-raw] [--ping-group-range "LOW HIGH"]
#              [--quiet-hosts] [--fault-device I:FAULT]... -- CMD...
# Runs CMD in the host namespace of a fresh site of DEVICES devices and
# SILENT silent addresses, removed when CMD ends, however it ends.
#   --drop-raw: CMD runs without CAP_NET_RAW.
#   --ping-group-range: the host namespace's net.ipv4.ping_group_range, set
#     before CMD starts (new namespaces allow no group).
#   --quiet-hosts: the silent addresses are held by the site's bridge
#     namespace, which answers no echo request but logs each one it gets
#     ("DST SEQ" lines) in the file named by SWL_ICMP_LOG.
# Needs root: exits 77 without it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
devsim=$1 devices=$2 silent=$3
shift 3
drop=() faults=() range="" quiet=0
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  case $1 in
    --drop-raw) drop=(capsh --drop=cap_net_raw --) ;;
    --ping-group-range) range=$2; shift ;;
    --quiet-hosts) quiet=1 ;;
    --fault-device) faults+=(--fault-device "$2"); shift ;;
    *) echo "with_site.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
shift
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
name="swsw-$$"
listener=""
trap '[ -z "$listener" ] || kill "$listener" 2>/dev/null; "$site" down --name "$name" >/dev/null 2>&1 || true' EXIT
cmd=("$@")
if [ ${#drop[@]} -gt 0 ]; then
  # capsh runs its argument through bash -c: quote each word.
  cmd=("${drop[@]}" -c "$(printf '%q ' "$@")")
fi
if [ -n "$range" ]; then
  # Written while CMD still holds every capability, then CMD runs as given.
  cmd=(bash -c 'printf "%s\n" "$0" >/proc/sys/net/ipv4/ping_group_range && exec "$@"' "$range" "${cmd[@]}")
fi
if [ "$quiet" = 0 ]; then
  "$site" run --name "$name" --devices "$devices" --silent "$silent" --devsim "$devsim" \
    "${faults[@]}" -- "${cmd[@]}"
  exit
fi

# The bridge namespace and its listener belong to the site: `down` stops
# the one and deletes the other.
"$site" up --name "$name" --devices "$devices" --silent "$silent" --devsim "$devsim" \
  "${faults[@]}" >/dev/null
state="/run/swl-site/$name"
silent_list=$(sed -n 's/^SWL_SITE_SILENT=//p' "$state/site.env")
prefix=$(sed -n 's/^SWL_SITE_PREFIX=//p' "$state/site.env")
br="$name-br"
ip netns exec "$br" sh -c 'echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all'
for a in ${silent_list//,/ }; do
  ip -n "$br" addr add "$a/$prefix" dev br0
done
log="$state/icmp.log"
ip netns exec "$br" python3 "$here/icmp_log.py" "$log" 600 &
listener=$!
for _ in $(seq 1 100); do [ -e "$log" ] && break; sleep 0.05; done
[ -e "$log" ] || { echo "with_site.sh: the ICMP log did not start" >&2; exit 1; }
SWL_ICMP_LOG="$log" "$site" exec --name "$name" -- "${cmd[@]}"
