#!/usr/bin/env bash
# Runs a command (a JVM test script) in the host namespace of a simulated
# site of its own, with a small tmpfs mounted in that command's private
# mount namespace for the full-file-system case (SWL_FILES_TMPFS).
#   run_with_site.sh DEVSIM CMD...
# Needs root; exits 77 (skipped) without it. The site and the mount point
# are removed on every exit.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
devsim=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
name="swlf-$$"
mnt=$(mktemp -d /tmp/swlf-tmpfs.XXXXXX)
cleanup() { "$site" down --name "$name" >/dev/null 2>&1 || true; rmdir "$mnt" 2>/dev/null || true; }
trap cleanup EXIT
unset SSL_CERT_FILE SSL_CERT_DIR CURL_CA_BUNDLE || true
export SWL_FILES_TMPFS="$mnt"
# The mount lives only in exec's private mount namespace and ends with it.
"$site" run --name "$name" --devices 3 --devsim "$devsim" -- \
    bash -c 'mount -t tmpfs -o size=256k swlf-tmpfs "$SWL_FILES_TMPFS" && exec "$@"' bash "$@"
