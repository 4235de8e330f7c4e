#!/usr/bin/env bash
# Runs every test, warnings as errors: the plain build, swlink64.dll and its
# tests under Wine, a Release build and its unit tests, then the unit and
# integration tests under AddressSanitizer+UndefinedBehaviorSanitizer, the
# threaded tests under ThreadSanitizer, and each fuzzer briefly. Installs what
# it needs first. Each step's time goes to stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# The integration tests mostly wait on simulated sites, devices and timeouts
# (their summed time is the same on 2 cores as on 15), so on a machine with
# few cores more of them run at once than there are cores.
test_jobs=$((jobs < 6 ? 6 : jobs))
started=$SECONDS
step_start=$SECONDS
step_done() { # step_done NAME
  echo "test.sh: $1 in $((SECONDS - step_start)) s ($((SECONDS - started)) s so far)" >&2
  step_start=$SECONDS
}

configure() { # configure DIR [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -DSWL_BENCH=OFF -DSWL_WERROR=ON "$@" >/dev/null
}

# Targets of DIR whose names appear in the commands of the tests labelled LABEL,
# so a build compiles only what those tests run. Read from the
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
                base = os.path.basename(arg)
                print(base)
                # a library a script checks; a jar a JVM runs
                library = re.fullmatch(r"lib(.+)\.so", base)
                if library:
                    print(library.group(1))
                # a file a custom target generates
                if base == "swlink.bash":
                    print("swlink_doc")
                jar = re.fullmatch(r"(.+)\.jar", base)
                if jar:
                    print(jar.group(1).replace("-", "_"))
                    print(jar.group(1).replace("-", "_") + "_jar")
PY
)
}

build() { # build DIR [cmake args...]
  local dir=$1; shift
  configure "$dir" "$@"
  cmake --build "$dir" -j"$jobs" >/dev/null
}

build build
ctest --test-dir build --output-on-failure -j"$test_jobs" -LE ansible
step_done "plain build and tests"

# The Ansible collection: its unit tests, ansible-test sanity, and its plays
# against two simulated sites over SSH (on the plain build's swlink).
ctest --test-dir build --output-on-failure -j2 -L ansible
step_done "Ansible collection: units, sanity, sites"

# The Windows library from the same source, its exports and imports checked,
# and its tests under Wine against the plain build's simulated device. Its
# cross-built dependencies are cached outside the work tree, by version.
SWL_LINUX_BUILD="$PWD/build" SWL_WINDOWS_BUILD="$PWD/build-windows" SWL_JOBS="$jobs" \
  bash scripts/build-windows.sh --tests >/dev/null
step_done "Windows build and its tests under Wine"

# Release once, with the benchmarks, which are built that way: its optimiser
# warns where the others do not. Only the unit tests and the benchmarks are
# compiled: the unit tests are cheap and run without asserts, the integration
# tests are not run twice.
configure build-release -DCMAKE_BUILD_TYPE=Release -DSWL_BENCH=ON
mapfile -t release_targets < <(targets_for_label build-release unit;
  cmake --build build-release --target help | sed -n 's/^\.\.\. \([^ ]*_bench\|files_tls_sink\|bench_[^ ]*\)$/\1/p')
cmake --build build-release -j"$jobs" --target "${release_targets[@]}" >/dev/null
ctest --test-dir build-release --output-on-failure -j"$jobs" -L unit
step_done "Release build and unit tests"

build build-asan -DSWL_SANITIZE=address
ctest --test-dir build-asan --output-on-failure -j"$test_jobs" -L 'unit|integration'
step_done "ASan+UBSan build and tests"

configure build-tsan -DSWL_SANITIZE=thread
mapfile -t tsan_targets < <(targets_for_label build-tsan threaded)
cmake --build build-tsan -j"$jobs" --target "${tsan_targets[@]}" >/dev/null
ctest --test-dir build-tsan --output-on-failure -j"$test_jobs" -L threaded
step_done "TSan build and threaded tests"

configure build-fuzz -DSWL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSWL_TESTS=OFF
mapfile -t fuzz_targets < <(cmake --build build-fuzz --target help | sed -n 's/^\.\.\. \(fuzz_[^ ]*\).*/\1/p')
cmake --build build-fuzz -j"$jobs" --target "${fuzz_targets[@]}" >/dev/null
# Each fuzzer runs on one core for 20 s, as many at once as there are cores;
# a failing one's log is shown.
find build-fuzz/tests/fuzz -maxdepth 1 -name 'fuzz_*' -type f -executable -print0 |
  xargs -0 -r -n1 -P"$jobs" sh -c '
    "$1" -max_total_time=20 -rss_limit_mb=2048 >"$1.log" 2>&1 ||
      { echo "fuzzer $1 found a failure:"; tail -n 40 "$1.log"; exit 255; }' fuzz
step_done "fuzzers"
