#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: bin/swlink runs from there and
# finds the installed library without LD_LIBRARY_PATH; CPack makes a Debian
# package holding the library, both jars and the launcher.
#   install_test.sh BUILD_DIR CPACK
# Runs itself in an empty network namespace (needs root; 77 = skipped).
set -euo pipefail
build=$1
cpack=$2
if [ -z "${SWL_CLI_IN_NETNS:-}" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "needs root for a network namespace"; exit 77; }
  SWL_CLI_IN_NETNS=1 exec unshare --net -- "$0" "$@"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "ok - $*"; }

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null || fail "cmake --install failed"
for f in bin/swlink lib/libswlink64.so share/java/swlink64.jar share/java/swlink-tool.jar; do
  [ -e "$tmp/prefix/$f" ] || fail "$f is not installed"
done
[ -x "$tmp/prefix/bin/swlink" ] || fail "bin/swlink is not executable"
pass "library in lib/, jars in share/java/, launcher in bin/"

# A sanitizer build's library needs its runtimes, as the build's launcher
# loads them; only the launcher gets them.
sanitizer_env=$(grep '^export ' "$build/swlink" || true)
# Moved after installing: the launcher finds everything from its own place.
mv "$tmp/prefix" "$tmp/moved"
export SWLINK_LOG=$tmp/swlink.log
rc=0
(eval "$sanitizer_env"; exec env -u LD_LIBRARY_PATH -u SWLINK_LIBRARY "$tmp/moved/bin/swlink" arp delete not-an-address) \
  >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "the installed swlink exited $rc: $(cat "$tmp/err")"
grep -q '^arp delete not-an-address: -1 ' "$tmp/err" || fail "installed swlink printed: $(cat "$tmp/err")"
! grep -q 'cannot load' "$tmp/err" || fail "the installed library was not found"
pass "installed swlink loads the installed library without LD_LIBRARY_PATH"

# The project's package settings over the tree installed above: a plain
# `cpack` would first build the whole project again (its preinstall step).
cmake --install "$build" --prefix "$tmp/stage" >/dev/null || fail "cmake --install into the stage failed"
cat >"$tmp/cpack.cmake" <<CFG
include("$build/CPackConfig.cmake")
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALLED_DIRECTORIES "$tmp/stage;usr")
CFG
(cd "$tmp" && "$cpack" -G DEB --config "$tmp/cpack.cmake" >/dev/null) || fail "cpack failed"
deb=$(ls "$tmp"/*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/swlink ./usr/lib/libswlink64.so ./usr/share/java/swlink64.jar ./usr/share/java/swlink-tool.jar; do
  grep -qx "$f" <<<"$contents" || fail "$f is not in $(basename "$deb")"
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libpicocli-java' <<<"$depends" || fail "the package does not depend on picocli: $depends"
grep -q 'libcurl' <<<"$depends" || fail "the package does not depend on libcurl: $depends"
pass "Debian package $(basename "$deb") holds the four files, depends on: $depends"
