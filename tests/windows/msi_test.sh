#!/usr/bin/env bash
# The MSI under Wine's own msiexec, in a prefix of the run's own: installed
# per user and then per machine (ALLUSERS=1), each time with its files in
# place, its folder appended to the scope's PATH with what was there kept,
# swlink.exe run by name from a new process's PATH on the stand-in
# java.exe, then uninstalled with nothing of it left and PATH as it was.
#   msi_test.sh RUNNER MSI FAKE_JAVA_EXE
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  runner=$1 msi=$2 fake_java=$3
  [ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
  [ -f "$msi" ] || { echo "no $msi (scripts/build-windows.sh builds it)"; exit 77; }
  dir=$(mktemp -d /tmp/wintest-msi.XXXXXX)
  trap 'rm -rf "$dir"' EXIT
  cp "$msi" "$dir/swlink64.msi"
  mkdir -p "$dir/jdk/bin"
  cp "$fake_java" "$dir/jdk/bin/java.exe"
  "$runner" --timeout 240 --unix -- "$0" --inside "$dir"
  exit
fi

dir=$2
scratch=$SWL_WINE_SCRATCH
wine=$SWL_WINE
win() { local p=${1//\//\\}; echo "Z:$p"; }
msi=$(win "$dir/swlink64.msi")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# reg_value KEY NAME: a registry value as `reg query` prints it, or nothing.
reg_value() {
  "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

user_env='HKCU\Environment'
machine_env='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
export JAVA_HOME SWL_FAKE_JAVA_RECORD
JAVA_HOME=$(win "$dir/jdk")
SWL_FAKE_JAVA_RECORD=$(win "$scratch/record.txt")

# The user's own PATH entry, which an install must keep.
"$wine" reg add "$user_env" /v PATH /t REG_EXPAND_SZ /d 'C:\keep\this' /f >/dev/null 2>&1
machine_before=$(reg_value "$machine_env" PATH)

check_scope() { # check_scope NAME ENV_KEY EXPECTED_BEFORE MSIEXEC_OPTION...
  local name=$1 key=$2 before=$3
  shift 3
  local status=0
  "$wine" msiexec /i "$msi" "$@" /qn >"$scratch/$name-install.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { fail "$name: msiexec /i gave $status"; cat "$scratch/$name-install.log"; return; }
  local path folder
  path=$(reg_value "$key" PATH)
  folder=${path##*;}
  case $path in
    "$before;"*) ;;
    *) fail "$name: PATH is '$path', not '$before' with the install folder appended" ;;
  esac
  local unix
  unix=$(unix_path "$folder")
  echo "$name: installed in $folder"
  for f in swlink.exe swlink64.dll swlink64.jar swlink-tool.jar picocli.jar README.md; do
    [ -f "$unix/$f" ] || fail "$name: $f is not in $folder"
  done
  # A new process takes PATH from the registry: swlink by name.
  rm -f "$scratch/record.txt"
  status=0
  "$wine" cmd /c swlink info 10.0.0.5 >"$scratch/$name-run.out" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { fail "$name: swlink from PATH gave $status"; cat "$scratch/$name-run.out"; }
  grep -qF "tool output of the stand-in" "$scratch/$name-run.out" || fail "$name: no output from swlink on PATH"
  local library
  library=$(sed -n 's/^prop 73776c696e6b2e6c696272617279 //p' "$scratch/record.txt" 2>/dev/null || true)
  library=$(printf '%b' "$(sed 's/../\\x&/g' <<<"$library")")
  [ "${library,,}" = "$(tr 'A-Z' 'a-z' <<<"${folder%\\}\\swlink64.dll")" ] ||
    fail "$name: the tool was given the library '$library'"

  status=0
  "$wine" msiexec /x "$msi" "$@" /qn >"$scratch/$name-remove.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { fail "$name: msiexec /x gave $status"; cat "$scratch/$name-remove.log"; }
  [ ! -e "$unix" ] || fail "$name: $folder is still there: $(ls -A "$unix")"
  # Wine's msiexec leaves the separator that came with the entry (";"), which
  # changes nothing that PATH names.
  local after
  after=$(reg_value "$key" PATH)
  [ "${after%;}" = "$before" ] || fail "$name: PATH after uninstall is '$after'"
  [ "$after" = "$before" ] || echo "$name: PATH after uninstall ends in the separator ';' (Wine's msiexec)"
}

# Wine's msiexec takes ALLUSERS=2 as per machine (it runs as an administrator
# and ignores MSIINSTALLPERUSER), so the per-user install is asked for plainly.
check_scope per_user "$user_env" 'C:\keep\this' 'ALLUSERS=""'
[ "$(reg_value "$machine_env" PATH)" = "$machine_before" ] || fail "a per-user install changed the system PATH"
machine_before=$(reg_value "$machine_env" PATH)
check_scope per_machine "$machine_env" "$machine_before" ALLUSERS=1
user_after=$(reg_value "$user_env" PATH)
[ "${user_after%;}" = 'C:\keep\this' ] || fail "a per-machine install changed the user's PATH"

((failures == 0)) || exit 1
echo "PASS: the MSI per user and per machine"
