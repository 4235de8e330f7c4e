#!/usr/bin/env bash
# Runs a Windows program under wine64 with a Wine prefix of its own (Windows
# 10), removed when it ends, in the network namespace this script runs in or,
# with --netns, in one made for it alone: a loopback and one veth pair,
# swlw0 10.77.0.1/24 and swlw1 (no address), torn down on exit. Wine's server
# owns the program's sockets, so it is started in that namespace too. Never
# runs in the machine's root network namespace.
#   wine_run.sh [--netns] PROGRAM.exe ARGS...
# Needs root and wine64; exits 77 (skipped) without them.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
[ -x "$wine" ] || { echo "wine64 not installed"; exit 77; }

if [ "${1:-}" = "--netns" ]; then
  shift
  ns="swlwin$$"
  ip netns add "$ns"
  trap 'ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null; ip netns del "$ns" 2>/dev/null || true' EXIT
  ip -n "$ns" link set lo up
  ip -n "$ns" link add swlw0 type veth peer name swlw1
  ip -n "$ns" addr add 10.77.0.1/24 dev swlw0
  ip -n "$ns" link set swlw0 up
  ip -n "$ns" link set swlw1 up
  set +e
  ip netns exec "$ns" "$0" "$@"
  exit $?
fi

# Here the namespace must be one a test made: never the root one.
if [ "$(readlink /proc/self/ns/net)" = "$(readlink /proc/1/ns/net)" ]; then
  echo "wine_run.sh: refusing to run in the root network namespace" >&2
  exit 1
fi
prefix=$(mktemp -d "${TMPDIR:-/tmp}/swlwin-prefix.XXXXXX")
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
set +e
"$wine" "$@"
rc=$?
exit $rc
