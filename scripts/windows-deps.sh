#!/usr/bin/env bash
# Cross-builds static OpenSSL and libcurl (HTTP and HTTPS only, OpenSSL
# backend) for 64-bit Windows (x86_64-w64-mingw32, posix threads) from
# Debian's own source packages, and caches the result by version outside the
# work tree, so that only a new machine, or a new version, pays for the build.
# Prints the install prefix (include/, lib/*.a, lib/pkgconfig, lib/cmake) on
# stdout; everything else goes to stderr.
#
#   scripts/windows-deps.sh                 # build unless cached; print prefix
#   SWL_WINDOWS_DEPS_JOBS=2 scripts/windows-deps.sh
#
# The sources come through a deb-src list that this script writes from the
# machine's own apt sources (the entries whose origin is Debian), read with a
# private apt state in the cache folder: neither /etc/apt nor the system's
# package lists are changed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${SWL_WINDOWS_DEPS_JOBS:-$(nproc)}
cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/swlink64/windows-deps
toolchain=$here/cmake/mingw-w64-x86_64.cmake
triple=x86_64-w64-mingw32
log() { echo "windows-deps: $*" >&2; }

# 1. Packages: the posix-threads compilers (std::thread), binutils, the
#    Windows headers and import libraries, and what unpacks a source package.
packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev dpkg-dev perl make cmake ninja-build
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    log "missing packages: ${missing[*]}; run this script as root (or install them) first"
    exit 1
  fi
  log "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${missing[@]}" >&2
fi

# One run at a time per cache: the private apt state and a half-built prefix
# are not shared.
mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9

# 2. The deb-src list, from the machine's Debian entries as apt itself reads
#    them (one-line and deb822 files alike). Origin comes from each entry's
#    signed Release file, so an entry apt has never fetched is left out.
apt_dir=$cache_root/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
sources=$(apt-get indextargets --format '$(TARGET_OF) $(ORIGIN) $(REPO_URI) $(RELEASE) $(COMPONENT)' |
  awk -v key="$keyring" '$1 == "deb" && $2 == "Debian" { print "deb-src [signed-by=" key "] " $3 " " $4 " " $5 }' |
  sort -u)
if [ -z "$sources" ]; then
  log "no Debian entry among the machine's apt sources (run apt-get update once first)"
  exit 1
fi
if [ ! -f "$apt_dir/sources.list" ] || [ "$(cat "$apt_dir/sources.list")" != "$sources" ]; then
  printf '%s\n' "$sources" > "$apt_dir/sources.list"
  rm -f "$apt_dir/updated"
fi
apt_opts=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User=root -qq
)
# The source lists follow the machine's own: refreshed whenever its binary
# lists are newer, so one `apt-get update` moves both to the same versions.
if [ ! -f "$apt_dir/updated" ] ||
   [ -n "$(find /var/lib/apt/lists -maxdepth 1 -name '*Release' -newer "$apt_dir/updated" -print -quit)" ]; then
  log "reading Debian's source lists"
  if apt-get "${apt_opts[@]}" update >&2; then
    touch "$apt_dir/updated"
  elif compgen -G "$apt_dir/lists/*_Sources*" >/dev/null; then
    log "could not refresh the source lists; using the ones read before"
  else
    exit 1
  fi
fi

# 3. The sources, newest version first: a mirror may list a version whose
#    files it does not hold yet, and then the next one down is taken. Each
#    download is kept by version, so a warm run fetches nothing.
versions_newest_first() { # versions_newest_first PACKAGE
  local v sorted=()
  while read -r v; do
    local i=0
    while ((i < ${#sorted[@]})) && dpkg --compare-versions "${sorted[i]}" gt "$v"; do i=$((i + 1)); done
    sorted=("${sorted[@]:0:i}" "$v" "${sorted[@]:i}")
  done < <(apt-cache "${apt_opts[@]}" showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -u)
  printf '%s\n' "${sorted[@]}"
}
fetch_source() { # fetch_source PACKAGE: prints the version it holds
  local v dir tmp
  for v in $(versions_newest_first "$1"); do
    dir=$cache_root/sources/$1_$v
    if [ -f "$dir/.complete" ]; then echo "$v"; return; fi
    tmp=$(mktemp -d "$cache_root/sources/.fetch.XXXXXX")
    if (cd "$tmp" && apt-get "${apt_opts[@]}" source --download-only "$1=$v" >"$tmp/.log" 2>&1); then
      rm -rf "$dir" && touch "$tmp/.complete" && mv "$tmp" "$dir"
      echo "$v"; return
    fi
    log "$1 $v is listed but could not be fetched; trying the next older version"
    rm -rf "$tmp"
  done
  log "no version of the source package $1 could be fetched"
  return 1
}
mkdir -p "$cache_root/sources"
curl_version=$(fetch_source curl)
openssl_version=$(fetch_source openssl)
# The compiler, the Windows headers and this recipe itself are part of the key:
# a change to any of them builds anew.
compiler_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
headers_version=$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)
recipe=$(cat "${BASH_SOURCE[0]}" "$toolchain" | sha256sum | cut -c1-10)
key="curl-${curl_version}_openssl-${openssl_version}_gcc-${compiler_version}_mingw-${headers_version}_${recipe}"
prefix=$cache_root/$key
if [ -f "$prefix/.complete" ]; then
  log "cached: $prefix"
  echo "$prefix"
  exit 0
fi

# 4. Build from a scratch folder straight into the prefix, whose paths the
#    installed pkg-config and CMake files name. The prefix counts only once
#    .complete is written, so an interrupted build is built again.
log "building curl $curl_version and openssl $openssl_version with $jobs jobs"
rm -rf "$prefix"
mkdir -p "$prefix"
scratch=$(mktemp -d "$cache_root/build.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
run() { # run LOG COMMAND...: quiet unless it fails
  local out=$1; shift
  "$@" >"$scratch/$out" 2>&1 || { tail -n 40 "$scratch/$out" >&2; log "failed: $*"; exit 1; }
}
run curl-unpack.log dpkg-source -x "$cache_root/sources/curl_$curl_version/curl_${curl_version#*:}.dsc" "$scratch/curl"
run openssl-unpack.log dpkg-source -x "$cache_root/sources/openssl_$openssl_version/openssl_${openssl_version#*:}.dsc" "$scratch/openssl"

# OpenSSL. no-dso/no-module: nothing is ever loaded from disk at run time.
# Its configuration folder is the administrators' one that OpenSSL's own
# Windows builds use: Configure would take the folder as relative and put it
# under this Linux prefix, which on Windows names C:\root\..., a folder any
# user may create. Trust is not read from there: the library installs its
# store into each handle.
winssl="C:/Program Files/Common Files/SSL"
winssl_dirs=(OPENSSLDIR="$winssl" ENGINESDIR="$winssl/engines-3" MODULESDIR="$winssl/ossl-modules")
(cd "$scratch/openssl" &&
  run openssl-configure.log ./Configure mingw64 no-shared no-dso no-module no-tests \
    --prefix="$prefix" --libdir=lib \
    CC="$triple-gcc-posix" AR="$triple-ar" RANLIB="$triple-ranlib" RC="$triple-windres" &&
  run openssl-build.log make -j"$jobs" build_libs "${winssl_dirs[@]}" &&
  run openssl-install.log make install_dev "${winssl_dirs[@]}")

# libcurl through CMake and our toolchain: HTTP and HTTPS only, OpenSSL, no
# compression or name libraries, no built-in CA path (trust is per handle).
run curl-configure.log cmake -S "$scratch/curl" -B "$scratch/curl-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
  -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$prefix" -DOPENSSL_USE_STATIC_LIBS=ON \
  -DCURL_USE_SCHANNEL=OFF -DCURL_WINDOWS_SSPI=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
  -DUSE_WIN32_IDN=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
run curl-build.log cmake --build "$scratch/curl-build" -j"$jobs"
run curl-install.log cmake --install "$scratch/curl-build"

printf 'curl %s\nopenssl %s\ng++-mingw-w64-x86-64-posix %s\nmingw-w64-x86-64-dev %s\n' \
  "$curl_version" "$openssl_version" "$compiler_version" "$headers_version" > "$prefix/VERSIONS"
touch "$prefix/.complete"
log "built: $prefix"
echo "$prefix"
