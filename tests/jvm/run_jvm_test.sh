#!/usr/bin/env bash
# Runs one JVM test command and fails it when the JVM's JNI checks printed a
# warning or error, which -Xcheck:jni reports without failing the process. A
# signal handler swapped under the JVM (libcurl does that to SIGPIPE around
# each transfer unless told not to) is reported the same way.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if grep -E -q 'WARNING in native method|FATAL ERROR in native method|JNI call made with exception pending|WARNING: JNI local refs|Warning: SIGPIPE handler modified!' "$log"; then
  echo "run_jvm_test: the JVM reported a JNI check failure or a modified signal handler" >&2
  exit 1
fi
exit "$status"
