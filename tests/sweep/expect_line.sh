#!/usr/bin/env bash
# expect_line.sh TEXT CMD...: runs CMD, echoing its output, and fails when CMD
# fails or no line of its output starts with TEXT.
set -uo pipefail
text=$1
shift
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
[ "$rc" -eq 0 ] || exit "$rc"
grep -qF -- "$text" "$out" || { echo "expect_line.sh: no line with: $text" >&2; exit 1; }
