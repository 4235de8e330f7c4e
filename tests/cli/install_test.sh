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
archive=$tmp/prefix/lib/swlink64/swlink.jsa
[ -f "$archive" ] && [ "$(stat -c %a "$archive")" = 644 ] || fail "cmake --install made no class-data archive (0644)"
pass "cmake --install makes the launcher's class-data archive"

# A sanitizer build's library needs its runtimes, as the build's launcher
# loads them; only the launcher gets them.
sanitizer_env=$(grep '^export ' "$build/swlink" || true)
# Moved after installing: the launcher finds everything from its own place.
mv "$tmp/prefix" "$tmp/moved"
export SWLINK_LOG=$tmp/swlink.log
rc=0
(eval "$sanitizer_env"; exec env -u LD_LIBRARY_PATH -u SWLINK_LIBRARY "$tmp/moved/bin/swlink" discover) \
  >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 1 ] || fail "the installed swlink exited $rc: $(cat "$tmp/err")"
# The cause comes from the library's own line, so the library ran.
grep -qx 'swlink: discover: no interface to send the probe from (status -1)' "$tmp/err" ||
  fail "installed swlink printed: $(cat "$tmp/err")"
! grep -q 'cannot load' "$tmp/err" || fail "the installed library was not found"
pass "installed swlink loads the installed library without LD_LIBRARY_PATH"

# The project's package settings over the tree installed above: a plain
# `cpack` would first build the whole project again (its preinstall step).
# Staged under DESTDIR, as cpack stages it.
DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install into the stage failed"
cat >"$tmp/cpack.cmake" <<CFG
include("$build/CPackConfig.cmake")
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALLED_DIRECTORIES "$tmp/stage/usr;usr")
CFG
(cd "$tmp" && "$cpack" -G DEB --config "$tmp/cpack.cmake" >/dev/null) || fail "cpack failed"
deb=$(ls "$tmp"/*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/swlink ./usr/lib/libswlink64.so ./usr/share/java/swlink64.jar ./usr/share/java/swlink-tool.jar \
  ./usr/share/man/man1/swlink.1.gz ./usr/share/bash-completion/completions/swlink ./usr/share/doc/swlink64/copyright \
  ./usr/share/doc/swlink64/changelog.gz; do
  grep -qx "$f" <<<"$contents" || fail "$f is not in $(basename "$deb")"
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libpicocli-java' <<<"$depends" || fail "the package does not depend on picocli: $depends"
grep -q 'libcurl' <<<"$depends" || fail "the package does not depend on libcurl: $depends"
# The class-data archive is the installer's: made by postinst, not shipped.
! grep -q 'swlink\.jsa' <<<"$contents" || fail "the package ships a class-data archive made for the stage"
dpkg-deb -I "$deb" postinst | grep -q swlink-archive || fail "the package's postinst does not make the archive"
pass "Debian package $(basename "$deb") holds the library, jars, launcher, man page, completion and doc, depends on: $depends"

# The package installed by dpkg into a scratch root of its own.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"; : >"$root/var/lib/dpkg/available"
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$deb" >"$tmp/dpkg.log" 2>&1 ||
  fail "dpkg could not install the package into $root: $(cat "$tmp/dpkg.log")"
dpkg --root="$root" -s swlink64 | grep -q '^Status: install ok installed' || fail "dpkg does not list the package as installed"
[ -f "$root/usr/lib/swlink64/swlink.jsa" ] || fail "postinst made no class-data archive: $(cat "$tmp/dpkg.log")"
{ MANWIDTH=2000 man -l "$root/usr/share/man/man1/swlink.1.gz" 2>/dev/null || fail "the man page does not render"; } | tr -s " " >"$tmp/man"
for want in 'EXIT STATUS' 'authentication refused' 'not permitted' 'mode 0600' 'swlink.log.1' 'arp set'; do
  grep -q -- "$want" "$tmp/man" || fail "the man page does not say: $want"
done
got=$(bash -c '. "$1/usr/share/bash-completion/completions/swlink"
  COMP_WORDS=(swlink con); COMP_CWORD=1; COMP_LINE="swlink con"; COMP_POINT=${#COMP_LINE}
  _complete_swlink; echo "${COMPREPLY[*]}"' _ "$root" 2>/dev/null)
[ "$got" = config ] || fail "completing 'swlink con' gives: $got"
got=$(bash -c '. "$1/usr/share/bash-completion/completions/swlink"
  COMP_WORDS=(swlink config export 10.0.0.1 --pass); COMP_CWORD=4; COMP_LINE="swlink config export 10.0.0.1 --pass"
  COMP_POINT=${#COMP_LINE}; _complete_swlink; echo "${COMPREPLY[*]}"' _ "$root" 2>/dev/null)
grep -q -- '--password-file' <<<"$got" || fail "completing an option of config export gives: $got"
export SWLINK_LOG=$tmp/root-log/swlink.log
mkdir -m 0700 "$tmp/root-log"
(eval "$sanitizer_env"; exec env -u LD_LIBRARY_PATH -u SWLINK_LIBRARY "$root/usr/bin/swlink" --help) >"$tmp/help" 2>&1 ||
  fail "swlink --help from the scratch root failed: $(cat "$tmp/help")"
grep -q '^Exit status:' "$tmp/help" || fail "swlink --help shows no exit statuses: $(cat "$tmp/help")"
pass "dpkg installs it into a scratch root, where the man page, the completion and swlink --help work"
