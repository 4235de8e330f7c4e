#!/usr/bin/env bash
# The ROOT-store helper under Wine. A CA made here at run time is not in a
# fresh prefix's ROOT store (Wine fills it from the host's bundle, which does
# not hold it); after the helper imported it, a later process in the same
# prefix finds it there.
#   root_store_test.sh RUNNER IMPORT_ROOT_CERT_EXE
set -euo pipefail
runner=$1 helper=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
dir=$(mktemp -d /tmp/wintest-ca.XXXXXX)
trap 'rm -rf "$dir"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj "/CN=swlink64 root store probe $$" -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
pem="Z:${dir//\//\\}\\ca.pem"

status=0
"$runner" -- "$helper" --check "$pem" || status=$?
if [ "$status" -ne 1 ]; then
  echo "FAIL: a fresh prefix's ROOT store answered $status for a CA it cannot hold (1 expected)"
  exit 1
fi
status=0
"$runner" --ca-helper "$helper" --import-ca "$dir/ca.pem" -- "$helper" --check "$pem" || status=$?
if [ "$status" -ne 0 ]; then
  echo "FAIL: the imported CA is not in the prefix's ROOT store (status $status)"
  exit 1
fi
echo "ok: absent from a fresh prefix, present after the import"
