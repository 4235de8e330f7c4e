#!/usr/bin/env bash
# Builds swlink64.dll for 64-bit Windows with mingw-w64 (posix threads) on
# the cross-built static OpenSSL and libcurl of scripts/windows-deps.sh, checks
# what it and swlink.exe import, and packs the zip for Windows users
# (swlink64.dll, swlink64.jar, swlink-tool.jar, picocli.jar, swlink.exe and
# README.md) and the MSI that installs the same files (wixl, msibuild).
#
#   scripts/build-windows.sh            # into build-windows/
#   SWL_WINDOWS_BUILD=out/win SWL_JOBS=2 scripts/build-windows.sh
#   scripts/build-windows.sh --tests    # also the tests, run under Wine (root):
#                                       # the site tests take vorn-devsim of the
#                                       # Linux build in $SWL_LINUX_BUILD (build/)
#
# Prints the zip's and the MSI's paths on stdout; everything else goes to stderr.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${SWL_WINDOWS_BUILD:-$here/build-windows}
jobs=${SWL_JOBS:-6}
triple=x86_64-w64-mingw32
log() { echo "build-windows: $*" >&2; }
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
devsim=${SWL_LINUX_BUILD:-$here/build}/sim/devsim/vorn-devsim
[ -x "$devsim" ] || devsim=

# The Linux build's packages, then what only this build needs: zip, and
# wixl and msitools (msibuild) for the MSI; wine64 and tmux when the tests run.
bash "$here/scripts/install-deps.sh" >&2
source "$here/scripts/apt-packages.sh"
if [ "$tests" = ON ]; then
  install_missing zip unzip wixl msitools wine64 tmux
else
  install_missing zip wixl msitools
fi >&2

prefix=$(SWL_WINDOWS_DEPS_JOBS=${SWL_WINDOWS_DEPS_JOBS:-$jobs} "$here/scripts/windows-deps.sh")
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DSWL_WERROR=ON -DSWL_TESTS=$tests -DSWL_BENCH=OFF -DSWL_DEVSIM="$devsim" >&2
if [ "$tests" = ON ]; then
  cmake --build "$build" -j"$jobs" >&2
else
  cmake --build "$build" -j"$jobs" --target swlink64 swlink_jar swlink_tool swlink_exe >&2
fi

dll=$build/src/jni/swlink64.dll
dump=$("$triple-objdump" -p "$dll")

# Exports: exactly the native methods the Java class declares, undecorated.
header=$(find "$build/java" -name 'com_vorn_gridyard_net_cmd_NewVornCommandHandler.h' | head -n1)
expected=$(grep -o 'Java_com_vorn_gridyard_net_cmd_NewVornCommandHandler_[A-Za-z0-9_]*' "$header" | sort -u)
exported=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | awk '/^\t\[/ { print $3 }' | sort)
if [ "$exported" != "$expected" ] || [ "$(wc -l <<<"$expected")" -ne 22 ]; then
  log "the DLL's exports are not the 22 native methods:"
  diff <(echo "$expected") <(echo "$exported") >&2 || true
  exit 1
fi

# Imports: Windows system DLLs only; the compiler's runtimes are linked in.
system_dlls='^(advapi32|bcrypt|crypt32|iphlpapi|kernel32|msvcrt|shell32|user32|ws2_32)\.dll$'
launcher=$build/launcher/windows/swlink.exe
for program in "$dll" "$launcher"; do
  imported=$("$triple-objdump" -p "$program" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
  if grep -Evq "$system_dlls" <<<"$imported"; then
    log "$(basename "$program") needs more than Windows system DLLs:"
    grep -Ev "$system_dlls" <<<"$imported" >&2
    exit 1
  fi
  log "$(basename "$program") imports: $(tr '\n' ' ' <<<"$imported")"
done
log "exports: $(wc -l <<<"$exported") Java_* names"

# The zip: everything in one folder, as swlink.exe expects it.
stage=$build/swlink64-windows-x64
rm -rf "$stage" "$stage.zip"
mkdir -p "$stage"
cp "$dll" "$build/java/swlink64.jar" "$build/java/tool/swlink-tool.jar" "$stage/"
cp /usr/share/java/picocli.jar "$stage/picocli.jar"
cp "$launcher" "$stage/swlink.exe"
cp "$here/README.md" "$stage/README.md"
"$triple-strip" --strip-unneeded "$stage/swlink64.dll" "$stage/swlink.exe"
(cd "$build" && zip -q -r -X "$stage.zip" "$(basename "$stage")")
log "packed $stage.zip"

# The MSI of the same files: per user, or per machine with ALLUSERS=1.
version=$(sed -n 's/^project(swlink64 VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
"$here/packaging/windows/make_msi.sh" "$stage" "$version" "$stage.msi" >/dev/null
log "built $stage.msi"

if [ "$tests" = ON ]; then
  [ -n "$devsim" ] || log "no vorn-devsim in a Linux build: the site tests are left out"
  ctest --test-dir "$build" -L windows -j"$jobs" --output-on-failure >&2 # each in namespaces of its own
fi
echo "$stage.zip"
echo "$stage.msi"
