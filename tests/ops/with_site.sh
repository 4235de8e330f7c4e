#!/usr/bin/env bash
# Runs a test command in a fresh simulated site of its own, with a config
# folder of its own in XDG_CONFIG_HOME, so no trust or pins file of the
# machine's user reaches it; the site is removed afterwards whatever happens
# (sim/site run tears it down; a killed run is cleaned up by the next one).
# Needs root; exits 77 (skipped) without it.
#   with_site.sh DEVSIM DEVICES NAME [SITE OPTIONS...] -- CMD...
set -euo pipefail
devsim=$1 devices=$2 name=$3
shift 3
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
[ "${1:-}" = -- ] && shift
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
unset SWLINK64_CA_FILE # the test decides what is trusted
config=$(mktemp -d /tmp/swop-config-$$.XXXXXX)
trap 'rm -rf "$config"' EXIT
mkdir -m 700 "$config/swlink64"
rc=0
XDG_CONFIG_HOME=$config "$here/../../sim/site" run --name "swop-$name-$$" --devsim "$devsim" \
  --devices "$devices" "${options[@]}" -- "$@" || rc=$?
exit "$rc"
