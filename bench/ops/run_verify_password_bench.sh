#!/usr/bin/env bash
# Runs the password-check benchmark in a fresh simulated site of one device
# (root), removed afterwards. Repetitions are interleaved so that the three
# ways are measured side by side under the same load.
# Usage: run_verify_password_bench.sh BENCH DEVSIM [benchmark flags]
# The headline is the paired line at the end (SWL_BENCH_ROUNDS rounds, 600 by
# default); every trace and log line goes to $SWL_BENCH_LOG (default: a
# temporary file, removed). Only the paired rounds:
#   run_verify_password_bench.sh ... --benchmark_filter=none
# On a busy machine pin the whole run (bench and device) to two idle cores:
#   taskset -c 12,13 run_verify_password_bench.sh ... --benchmark_repetitions=10
set -euo pipefail
bench=$1 devsim=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../sim/site" run --name "swop-bench-$$" --devsim "$devsim" --devices 1 -- \
    "$bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_color=false "$@"
