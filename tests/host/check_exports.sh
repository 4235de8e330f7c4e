#!/usr/bin/env bash
# The shared library must define exactly the native methods that the Java
# class declares (read from the header javac generates) and nothing else.
set -euo pipefail
lib=$1 header=$2
expected=$(grep -o 'Java_[A-Za-z0-9_]*' "$header" | sort -u)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
if [ "$expected" != "$actual" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  echo "check_exports: $lib does not export exactly the declared native methods" >&2
  exit 1
fi
echo "$(echo "$actual" | wc -l) native methods exported, nothing else"
