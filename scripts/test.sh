#!/usr/bin/env bash
# Runs every test: the plain build, then the unit and integration tests under
# AddressSanitizer+UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, and each fuzzer briefly. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

build() { # build DIR [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DSWL_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" >/dev/null
}

build build
ctest --test-dir build --output-on-failure -j"$jobs"

build build-asan -DSWL_SANITIZE=address
ctest --test-dir build-asan --output-on-failure -j"$jobs" -L 'unit|integration'

build build-tsan -DSWL_SANITIZE=thread
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threaded

build build-fuzz -DSWL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSWL_TESTS=OFF
for f in build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  "$f" -max_total_time=20 -rss_limit_mb=2048 >/dev/null 2>&1 || { echo "fuzzer $f found a failure"; exit 1; }
done
