#!/usr/bin/env bash
# Runs every test, warnings as errors: the plain build, a Release build and its
# unit tests, then the unit and integration tests under
# AddressSanitizer+UndefinedBehaviorSanitizer, the threaded tests under
# ThreadSanitizer, and each fuzzer briefly. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

configure() { # configure DIR [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DSWL_BENCH=OFF -DSWL_WERROR=ON "$@" >/dev/null
}

# Targets of DIR whose names appear in the commands of the tests labelled LABEL,
# so a sanitizer build compiles only what those tests run. Read from the
# generated CTestTestfile.cmake files: before the build, ctest cannot show
# the command of a test whose executable does not exist yet.
targets_for_label() { # targets_for_label DIR LABEL
  local dir=$1 label=$2
  comm -12 \
    <(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \([^ ]*\).*/\1/p' | sort -u) \
    <(python3 - "$dir" "$label" <<'PY' | sort -u
import os, re, sys
root, label = sys.argv[1], sys.argv[2]
for folder, _, files in os.walk(root):
    if "CTestTestfile.cmake" not in files:
        continue
    text = open(os.path.join(folder, "CTestTestfile.cmake")).read()
    commands = dict(re.findall(r'add_test\(\[=\[(.+?)\]=\]\s+(.*)\)', text))
    for name, labels in re.findall(r'set_tests_properties\(\[=\[(.+?)\]=\].*?LABELS "([^"]*)"', text):
        if label in labels.split(";") and name in commands:
            for arg in re.findall(r'"([^"]*)"', commands[name]):
                print(os.path.basename(arg))
PY
)
}

build() { # build DIR [cmake args...]
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j"$jobs" >/dev/null
}

build build
ctest --test-dir build --output-on-failure -j"$jobs"

# Release once, with the benchmarks, which are built that way: its optimiser
# warns where the others do not. Its unit tests are cheap and run without
# asserts; the integration tests are not run twice.
build build-release -DCMAKE_BUILD_TYPE=Release -DSWL_BENCH=ON
ctest --test-dir build-release --output-on-failure -j"$jobs" -L unit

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
