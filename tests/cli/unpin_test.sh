#!/usr/bin/env bash
# A command stopped while it runs (SIGTERM, as at Ctrl-C) leaves no static
# ARP entry behind: the library's own removal never runs then, the tool's
# shutdown hook does it instead. One simulated device whose login hangs.
#   unpin_test.sh SWLINK DEVSIM
# Needs root; exits 77 (skipped) without it.
set -euo pipefail
swlink=$1
devsim=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
site="$(cd "$(dirname "$0")" && pwd)/../../sim/site"
name="swlcli-unpin-$$"
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  "$site" down --name "$name" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export SWLINK_LOG=$tmp/swlink.log

"$site" up --name "$name" --devices 1 --devsim "$devsim" --fault login:delay=20000 >/dev/null
# shellcheck disable=SC1091
. "/run/swl-site/$name/site.env"
ip=$(awk -F'\t' 'NR == 2 { print $3 }' "$SWL_SITE_DEVICES_TSV")
neigh() { "$site" exec --name "$name" -- ip neigh show "$ip"; }

"$site" exec --name "$name" -- "$swlink" verify "$ip" -p "$SWL_SITE_PASSWORD" --timeout 30 >"$tmp/out" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  neigh | grep -q PERMANENT && break
  sleep 0.1
done
neigh | grep -q PERMANENT || fail "the command never pinned $ip: $(neigh); $(cat "$tmp/out")"
kill -TERM "$pid"
rc=0; wait "$pid" || rc=$?
pid=
[ "$rc" -ne 0 ] || fail "the stopped command exited 0"
! neigh | grep -q PERMANENT || fail "the pin of $ip stayed after the command was stopped: $(neigh)"
echo "ok - a stopped command leaves no static ARP entry"
