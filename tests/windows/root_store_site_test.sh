#!/usr/bin/env bash
# What a prefix in a simulated site trusts, as the HTTPS tests rely on: Wine
# fills ROOT from the host's bundle, so the site's test CA is there inside the
# site's trust and absent with --no-ca, until the helper imports it.
#   root_store_site_test.sh RUNNER IMPORT_ROOT_CERT_EXE DEVSIM
set -euo pipefail
runner=$1 helper=$2 devsim=$3
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
site_tool=$here/../../sim/site
name=swrs-$$
dir=$(mktemp -d /tmp/wintest-ca.XXXXXX)
trap '"$site_tool" down --name "$name" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
"$site_tool" up --name "$name" --devices 1 --devsim "$devsim" >/dev/null
ca=$(sed -n 's/^SWL_SITE_CA=//p' "/run/swl-site/$name/site.env")
openssl x509 -in "$ca" -outform DER -out "$dir/ca.der"
ca_win="Z:${ca//\//\\}"

failed=0
expect() { # expect CASE STATUS RUNNER-OPTIONS...
  local case=$1 want=$2 got=0
  shift 2
  "$runner" --site "$name" "$@" -- "$helper" --check "$ca_win" || got=$?
  if [ "$got" -eq "$want" ]; then echo "ok: $case"; else echo "FAIL: $case: $got, not $want"; failed=1; fi
}
expect "the site's trust puts its CA in ROOT" 0
expect "without the site's trust ROOT lacks it" 1 --no-ca
expect "imported (DER) without the site's trust" 0 --no-ca --ca-helper "$helper" --import-ca "$dir/ca.der"
exit "$failed"
