#!/usr/bin/env bash
# Runs one JVM test command and fails it when the JVM's JNI checks printed a
# warning or error, which -Xcheck:jni reports without failing the process.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if grep -E -q 'WARNING in native method|FATAL ERROR in native method|JNI call made with exception pending|WARNING: JNI local refs' "$log"; then
  echo "run_jvm_test: the JVM reported a JNI check failure" >&2
  exit 1
fi
exit "$status"
