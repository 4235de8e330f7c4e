#!/usr/bin/env bash
# Runs one Windows program under wine64 inside a network namespace made for
# this run, with a Wine prefix of its own (Windows 10) in a scratch folder;
# everything it made is removed on every way out. Exits with the program's
# status; 77 (skipped) without root, 124 when the time runs out.
#
#   run_under_wine.sh [OPTIONS] -- PROGRAM.exe ARGS...
#     --timeout SECS        bound on the whole Wine part (default 300)
#     --devices N --devsim PATH [--silent K] [--no-ca]
#                           run in the host namespace of a fresh simulated
#                           site of N devices (sim/site run), removed after
#     --site-option ARG     one more option for that fresh site (repeatable:
#                           --two-bridges, --fault-device I:FAULT, ...)
#     --site NAME [--no-ca] run in the host namespace of a site already up
#     --veth                without a site: also a veth pair in the run's own
#                           namespace, swlw0 10.77.0.1/24 and swlw1 (no address)
#     --ca-helper EXE       the ROOT-store import program (import_root_cert.exe)
#     --import-ca PEM       import PEM into the prefix's ROOT store first
#                           (repeatable; env:VAR names a file given by the site,
#                           such as env:SWL_SITE_CA)
#     --unix                PROGRAM is a Unix program (a test script) run in
#                           the namespace with the prefix ready: WINEPREFIX
#                           and WINESERVER set, SWL_WINE naming wine64 and
#                           SWL_WINE_SCRATCH a folder of the run's own
#
# Wine's server owns the program's sockets, so it is started here, inside the
# namespace, and stopped before the namespace goes. The prefix's ROOT store is
# filled from the host's CA bundle: inside a site without --no-ca that bundle
# also holds the site's test CA.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site_tool=$here/../../sim/site
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
log() { echo "run_under_wine: $*" >&2; }

timeout_secs=300 devices="" devsim="" silent=0 site="" no_ca=() ca_helper="" imports=() inside=""
site_options=() veth="" unix=""
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  case $1 in
    --timeout) timeout_secs=$2; shift ;;
    --devices) devices=$2; shift ;;
    --devsim) devsim=$2; shift ;;
    --silent) silent=$2; shift ;;
    --site) site=$2; shift ;;
    --site-option) site_options+=("$2"); shift ;;
    --veth) veth=1 ;;
    --unix) unix=1 ;;
    --no-ca) no_ca=(--no-ca) ;;
    --ca-helper) ca_helper=$2; shift ;;
    --import-ca) imports+=("$2"); shift ;;
    --inside) inside=$2; shift ;; # the scratch folder; set by the outer run
    *) log "unknown option $1"; exit 2 ;;
  esac
  shift
done
[ "${1:-}" = -- ] && shift
[ $# -ge 1 ] || { log "no program given"; exit 2; }
if ((${#imports[@]})) && [ -z "$ca_helper" ]; then
  log "--import-ca needs --ca-helper"; exit 2
fi

# The Wine part: runs inside the namespace, under the outer run's timeout.
if [ -n "$inside" ]; then
  export WINEPREFIX=$inside/prefix WINEARCH=win64 WINESERVER=$wineserver
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko installer prompts: nothing here needs them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$WINEPREFIX"
  # The server's socket folder, named by the prefix's device and inode.
  server_dir=/tmp/.wine-$(id -u)/server-$(stat -c %D "$WINEPREFIX")-$(printf %x "$(stat -c %i "$WINEPREFIX")")
  echo "$server_dir" >"$inside/server_dir"
  stop_wine() {
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
    rm -rf "$server_dir"
  }
  trap stop_wine EXIT
  trap 'exit 143' TERM
  trap 'exit 130' INT
  started=$(date +%s%N)
  "$wine" wineboot --init >"$inside/wineboot.log" 2>&1 || { cat "$inside/wineboot.log" >&2; log "wineboot failed"; exit 1; }
  "$wine" winecfg -v win10 >>"$inside/wineboot.log" 2>&1 || { cat "$inside/wineboot.log" >&2; log "winecfg failed"; exit 1; }
  "$wineserver" -w
  ms=$((($(date +%s%N) - started) / 1000000))
  log "prefix ready (Windows 10) in $((ms / 1000)).$((ms % 1000 / 100)) s"
  for pem in "${imports[@]}"; do
    case $pem in env:*) var=${pem#env:}; pem=${!var:-}; [ -n "$pem" ] || { log "$var is not set"; exit 1; } ;; esac
    # Wine's drive Z: is the Unix root.
    case $pem in /*) pem="Z:${pem//\//\\}" ;; esac
    "$wine" "$ca_helper" "$pem" || { log "could not import $pem into the ROOT store"; exit 1; }
  done
  status=0
  if [ -n "$unix" ]; then
    mkdir -p "$inside/unix"
    SWL_WINE=$wine SWL_WINE_SCRATCH=$inside/unix "$@" || status=$?
  else
    "$wine" "$@" || status=$?
  fi
  exit "$status"
fi

# The outer run: namespace, scratch folder and tear-down.
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
if [ ! -x "$wine" ]; then
  log "installing wine64"
  for try in 1 2 3 4 5 6; do
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      -o DPkg::Lock::Timeout=120 wine64 >&2 && break
    [ "$try" -lt 6 ] || { log "could not install wine64"; exit 1; }
    sleep 5
  done
fi

# What a run killed outright (SIGKILL) left behind: its namespace, whose
# processes go with it, and its scratch folder, both named by its pid.
remove_run() { # remove_run NAMESPACE
  local pids
  pids=$(ip netns pids "$1" 2>/dev/null || true)
  [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  ip netns del "$1" 2>/dev/null || true
}
alive() { # alive PID: a process that is not a zombie waiting to be reaped
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) && [ -n "$state" ] && [ "$state" != Z ]
}
for old in $(ip netns list | sed -n 's/^\(wintest-[0-9][0-9]*\)\( .*\)\{0,1\}$/\1/p'); do
  alive "${old#wintest-}" || remove_run "$old"
done
for old in /tmp/wintest-wine-*; do
  [ -d "$old" ] || continue
  pid=${old#/tmp/wintest-wine-}; pid=${pid%%.*}
  if ! alive "$pid"; then
    [ ! -f "$old/server_dir" ] || rm -rf "$(cat "$old/server_dir")"
    rm -rf "$old"
  fi
done

ns=wintest-$$
scratch=$(mktemp -d "/tmp/wintest-wine-$$.XXXXXX")
made_ns=""
cleanup() {
  local status=$?
  # Whatever outlived the Wine part (a killed wineserver and its children).
  [ -z "$made_ns" ] || remove_run "$ns"
  if [ -n "$devices" ]; then
    "$site_tool" down --name "$ns" >/dev/null 2>&1 || true
  fi
  [ ! -f "$scratch/server_dir" ] || rm -rf "$(cat "$scratch/server_dir")"
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 130' INT

self=$here/$(basename "$0")
inner=(timeout --kill-after=10 "$timeout_secs" "$self" --inside "$scratch")
[ -z "$ca_helper" ] || inner+=(--ca-helper "$ca_helper")
[ -z "$unix" ] || inner+=(--unix)
for pem in "${imports[@]}"; do inner+=(--import-ca "$pem"); done
inner+=(-- "$@")

status=0
if [ -n "$devices" ]; then
  [ -n "$devsim" ] || { log "--devices needs --devsim"; exit 2; }
  "$site_tool" run --name "$ns" --devsim "$devsim" --devices "$devices" --silent "$silent" \
    "${no_ca[@]}" "${site_options[@]}" -- "${inner[@]}" || status=$?
elif [ -n "$site" ]; then
  "$site_tool" exec --name "$site" "${no_ca[@]}" -- "${inner[@]}" || status=$?
else
  ip netns add "$ns"
  made_ns=1
  ip -n "$ns" link set lo up
  if [ -n "$veth" ]; then
    ip -n "$ns" link add swlw0 type veth peer name swlw1
    ip -n "$ns" addr add 10.77.0.1/24 dev swlw0
    ip -n "$ns" link set swlw0 up
    ip -n "$ns" link set swlw1 up
  fi
  ip netns exec "$ns" "${inner[@]}" || status=$?
fi
[ "$status" -ne 124 ] || log "timed out after $timeout_secs s"
exit "$status"
