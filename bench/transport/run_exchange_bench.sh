#!/bin/sh
# Runs the exchange benchmark with the loopback server's CA in the platform
# store of a private mount namespace (root). Repetitions are interleaved so
# that the three ways are measured side by side under the same load.
# Usage: run_exchange_bench.sh path/to/transport_exchange_bench [benchmark flags]
set -eu
bench=$1
shift
here=$(dirname "$0")
sh "$here/../../tests/transport/with_test_ca.sh" "$bench" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true --benchmark_color=false "$@"
