#!/usr/bin/env bash
# swlink.exe as Windows users get it: the zip unpacked into a scratch folder,
# and swlink_exe_test.exe run on it under Wine with the stand-in java.exe.
#   swlink_exe_test.sh RUNNER ZIP TEST_EXE FAKE_JAVA_EXE
set -euo pipefail
runner=$1 zip=$2 test=$3 fake_java=$4
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
[ -f "$zip" ] || { echo "no $zip (scripts/build-windows.sh packs it)"; exit 77; }
dir=$(mktemp -d /tmp/wintest-zip.XXXXXX)
trap 'rm -rf "$dir"' EXIT
unzip -q "$zip" -d "$dir"
folder=$(find "$dir" -name swlink.exe -printf '%h\n' | head -n1)
[ -n "$folder" ] || { echo "FAIL: the zip holds no swlink.exe"; exit 1; }
# Wine's drive Z: is the Unix root.
win() { echo "Z:${1//\//\\}"; }
"$runner" -- "$test" "$(win "$folder")" "$(win "$fake_java")"
