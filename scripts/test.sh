#!/usr/bin/env bash
# Runs every test: the plain build, then the unit and integration tests under
# AddressSanitizer+UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, and each fuzzer briefly. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

configure() { # configure DIR [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DSWL_BENCH=OFF "$@" >/dev/null
}

# Targets of DIR whose names appear in the commands of the tests labelled LABEL,
# so a sanitizer build compiles only what those tests run.
targets_for_label() { # targets_for_label DIR LABEL
  local dir=$1 label=$2
  comm -12 \
    <(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | sort -u) \
    <(ctest --test-dir "$dir" -L "$label" --show-only=json-v1 | python3 -c '
import json, os, sys
for test in json.load(sys.stdin)["tests"]:
    for arg in test.get("command", []):
        print(os.path.basename(arg))' | sort -u)
}

build() { # build DIR [cmake args...]
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j"$jobs" >/dev/null
}

build build
ctest --test-dir build --output-on-failure -j"$jobs"

build build-asan -DSWL_SANITIZE=address
ctest --test-dir build-asan --output-on-failure -j"$jobs" -L 'unit|integration'

configure build-tsan -DSWL_SANITIZE=thread
mapfile -t tsan_targets < <(targets_for_label build-tsan threaded)
cmake --build build-tsan -j"$jobs" --target "${tsan_targets[@]}" >/dev/null
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threaded

configure build-fuzz -DSWL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSWL_TESTS=OFF
mapfile -t fuzz_targets < <(cmake --build build-fuzz --target help | sed -n 's/^\.\.\. \(fuzz_[^ ]*\).*/\1/p')
cmake --build build-fuzz -j"$jobs" --target "${fuzz_targets[@]}" >/dev/null
for f in build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  "$f" -max_total_time=20 -rss_limit_mb=2048 >/dev/null 2>&1 || { echo "fuzzer $f found a failure"; exit 1; }
done
