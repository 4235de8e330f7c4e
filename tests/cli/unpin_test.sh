#!/usr/bin/env bash
# A command stopped while it runs (SIGTERM, as at Ctrl-C) leaves no ARP pin
# behind and brings back the administrator's static entries for the device:
# the library's own clear never runs then, the tool's shutdown hook does it
# instead. One simulated device whose login hangs; the host namespace has a
# second interface for an entry on another interface than the pin's.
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

"$site" up --name "$name" --devices 1 --two-bridges --devsim "$devsim" --fault login:delay=20000 >/dev/null
# shellcheck disable=SC1091
. "/run/swl-site/$name/site.env"
ip=$(awk -F'\t' 'NR == 2 { print $3 }' "$SWL_SITE_DEVICES_TSV")
mac=$(awk -F'\t' 'NR == 2 { print $5 }' "$SWL_SITE_DEVICES_TSV")
ns=$SWL_SITE_HOST_NS
pin="$ip dev $SWL_SITE_HOST_IF lladdr $mac PERMANENT proto 247"
static() { ip -n "$ns" -4 neigh show to "$ip" nud permanent | sed 's/ *$//' | sort; }

# An `ip` that always fails, for the tool alone.
mkdir "$tmp/noip"
printf '#!/bin/sh\necho "ip: broken" >&2\nexit 1\n' >"$tmp/noip/ip"
chmod +x "$tmp/noip/ip"

# start_pinned NAME PATH: a verify in the background ($pid), once its pin is there.
start_pinned() {
  "$site" exec --name "$name" -- env PATH="$2" SWLINK_PASSWORD="$SWL_SITE_PASSWORD" "$swlink" verify "$ip" --timeout 30 \
    --mac "$mac" >"$tmp/out" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    static | grep -qxF "$pin" && break
    sleep 0.1
  done
  static | grep -qxF "$pin" || fail "$1: the command never pinned $ip: $(static); $(cat "$tmp/out")"
}

# row NAME PATH ENTRY... : ENTRY ("IFACE MAC [proto P]") is made PERMANENT
# before the command, which is stopped once its pin is there. Each row names
# the static entries it expects afterwards in $expect, one a line.
row() {
  local row=$1 path=$2; shift 2
  local i e got
  for i in "$SWL_SITE_HOST_IF" "$SWL_SITE_HOST_IF2"; do ip -n "$ns" neigh del "$ip" dev "$i" 2>/dev/null || true; done
  for e in "$@"; do
    # shellcheck disable=SC2086
    set -- $e
    ip -n "$ns" neigh replace "$ip" dev "$1" lladdr "$2" nud permanent ${3:+proto "$4"}
  done
  start_pinned "$row" "$path"
  kill -TERM "$pid"
  local rc=0; wait "$pid" || rc=$?
  pid=
  [ "$rc" -ne 0 ] || fail "$row: the stopped command exited 0"
  got=$(static)
  [ "$got" = "$(sort <<<"$expect" | sed '/^$/d')" ] \
    || fail "$row: static entries for $ip after the stop: [$got], expected [$expect]; $(cat "$tmp/out")"
  echo "ok - $row"
}

admin1="$ip dev $SWL_SITE_HOST_IF2 lladdr 02:00:5e:10:00:01 PERMANENT"
admin2="$ip dev $SWL_SITE_HOST_IF lladdr 02:00:5e:10:00:02 PERMANENT"

expect="" row no_entry_before_leaves_none "$PATH"
expect="$admin1" row admin_entry_on_other_interface_comes_back "$PATH" "$SWL_SITE_HOST_IF2 02:00:5e:10:00:01"
expect="$admin2" row admin_entry_on_pinned_interface_comes_back "$PATH" "$SWL_SITE_HOST_IF 02:00:5e:10:00:02"
expect="$admin1" row stale_pin_goes_admin_entry_stays "$PATH" \
  "$SWL_SITE_HOST_IF2 02:00:5e:10:00:01" "$SWL_SITE_HOST_IF 02:00:5e:10:00:03 proto 247"
# Without a working ip the tool cannot tell its pin from anyone else's
# entry, so it leaves the table alone and says so.
expect="$pin" row broken_ip_leaves_the_table "$tmp/noip:$PATH" "$SWL_SITE_HOST_IF2 02:00:5e:10:00:01"
grep -q "ARP table.*$ip\|$ip.*ARP table" "$tmp/out" || fail "broken_ip_leaves_the_table: nothing said: $(cat "$tmp/out")"
echo "ok - broken_ip_says_so"

# A run killed outright (kill -9) runs no hook: the next launch of the tool
# clears the pin its record names and brings back the entry it noted. An
# entry with the same mark that no record names is never touched.
for i in "$SWL_SITE_HOST_IF" "$SWL_SITE_HOST_IF2"; do ip -n "$ns" neigh del "$ip" dev "$i" 2>/dev/null || true; done
ip -n "$ns" neigh replace "$ip" dev "$SWL_SITE_HOST_IF2" lladdr 02:00:5e:10:00:01 nud permanent
start_pinned killed_run "$PATH"
# The record names the run's own process, the JVM.
record=$(ls "$(dirname "$SWLINK_LOG")"/.swlink-pin-[0-9]* 2>/dev/null | head -1)
[ -n "$record" ] || fail "killed_run: no record of its pin"
kill -KILL "${record##*/.swlink-pin-}"
wait "$pid" 2>/dev/null || true
pid=
static | grep -qxF "$pin" || fail "killed_run: the pin went without a launch: $(static)"
other="10.231.9.9 dev $SWL_SITE_HOST_IF lladdr 02:00:5e:10:00:09 PERMANENT proto 247"
ip -n "$ns" neigh replace 10.231.9.9 dev "$SWL_SITE_HOST_IF" lladdr 02:00:5e:10:00:09 nud permanent proto 247
"$site" exec --name "$name" -- "$swlink" --version >"$tmp/out" 2>&1 || fail "killed_run: --version failed: $(cat "$tmp/out")"
got=$(static)
[ "$got" = "$admin1" ] || fail "killed_run: static entries for $ip after the next launch: [$got], expected [$admin1]"
grep -q "^swlink: cleared the ARP pin of $ip that run [0-9]* left" "$tmp/out" || fail "killed_run: nothing said: $(cat "$tmp/out")"
ip -n "$ns" -4 neigh show to 10.231.9.9 | sed 's/ *$//' | grep -qxF "$other" || fail "killed_run: an entry that no record names was touched"
! ls "$(dirname "$SWLINK_LOG")"/.swlink-pin-* >/dev/null 2>&1 || fail "killed_run: the record stayed"
ip -n "$ns" neigh del 10.231.9.9 dev "$SWL_SITE_HOST_IF"
echo "ok - killed_run_cleared_at_the_next_launch"
