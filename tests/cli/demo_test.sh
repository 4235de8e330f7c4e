#!/usr/bin/env bash
# The whole-site demo, as the README runs it.
#   demo_test.sh full|interrupt DEMO BUILD_DIR
# full: every step succeeds, and the site is gone afterwards.
# interrupt: an interrupt (SIGINT to its process group, as Ctrl-C sends)
# once the site is up still tears the whole site down.
# Needs root; exits 77 (skipped) without it.
set -euo pipefail
case_name=$1
demo=$2
build=$3
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
name="swlcli-demo-$case_name-$$"
fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }
pass() { echo "ok - $*"; }
site_left() { ip netns list | awk '{print $1}' | grep -E "^$name-" || [ -e "/run/swl-site/$name" ]; }
cleanup() { "$(dirname "$demo")/../sim/site" down --name "$name" >/dev/null 2>&1 || true; }
trap cleanup EXIT

case "$case_name" in
full)
  rc=0
  "$demo" --build "$build" --name "$name" --no-build >"$build/demo-full.log" 2>&1 || rc=$?
  cat "$build/demo-full.log"
  [ "$rc" = 0 ] || fail "the demo exited $rc"
  ! site_left >/dev/null || fail "the site is still there after the demo"
  # The demo shows the tool as a user should run it: no warning of its own making.
  ! grep -q "other users may read" "$build/demo-full.log" || fail "the demo's password files are open to others"
  pass "every demo step succeeded and the site is gone"
  ;;
interrupt)
  set -m # the demo in a process group of its own, which takes SIGINT like a terminal's
  "$demo" --build "$build" --name "$name" --no-build >"$build/demo-interrupt.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    [ -e "/run/swl-site/$name/site.env" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -e "/run/swl-site/$name/site.env" ] || fail "the site did not come up: $(cat "$build/demo-interrupt.log")"
  kill -INT -- "-$pid"
  rc=0
  wait "$pid" || rc=$?
  [ "$rc" = 130 ] || fail "the interrupted demo exited $rc, not 130: $(tail -5 "$build/demo-interrupt.log")"
  ! site_left >/dev/null || fail "the site is still there after the interrupt"
  grep -q "site $name torn down" "$build/demo-interrupt.log" || fail "the demo did not say it tore the site down"
  pass "an interrupted demo tears the site down"
  ;;
*) fail "unknown case" ;;
esac
