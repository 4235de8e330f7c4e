#!/usr/bin/env bash
# The installed bash completion: for each case of the table, the words typed
# so far and a word that the completions must (or must not) hold.
#   completion_test.sh SWLINK_BASH
set -uo pipefail
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export SWLINK_LOG=$tmp/state/swlink.log
mkdir -p "$tmp/state" "$tmp/files"
: >"$tmp/files/image.bin"
: >"$tmp/files/pw"
printf '10.231.1.1\n10.231.1.2\n' >"$tmp/state/addresses"
# shellcheck disable=SC1090
. "$script"
fail=0
# complete WORDS...: runs the completion with the last word as the one being typed.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _swlink 2>/dev/null
  printf '%s\n' "${COMPREPLY[@]}"
}
# row NAME WANT(yes|no) WORD -- WORDS...
row() {
  local name=$1 want=$2 word=$3
  shift 4
  local got
  got=$(complete_words "$@")
  if { [ "$want" = yes ] && grep -qxF -- "$word" <<<"$got"; } || { [ "$want" = no ] && ! grep -qxF -- "$word" <<<"$got"; }; then
    echo "ok - $name"
  else
    echo "FAIL: $name: completions of [$*] $( [ "$want" = yes ] && echo lack || echo hold ) $word: [$got]"
    fail=1
  fi
}
row "firmware IMAGE is a file name" yes "$tmp/files/image.bin" -- swlink firmware 10.0.0.1 "$tmp/files/im"
row "config import FILE is a file name" yes "$tmp/files/image.bin" -- swlink config import 10.0.0.1 "$tmp/files/im"
row "--password-file takes a file name" yes "$tmp/files/pw" -- swlink verify 10.0.0.1 --password-file "$tmp/files/p"
row "--iface takes an interface name" yes lo -- swlink verify 10.0.0.1 --iface l
row "-v is a flag: the commands follow it" yes discover -- swlink -v disc
row "-vv is a flag too" yes --json -- swlink info -vv --js
row "DEVICE from the last discovery" yes 10.231.1.2 -- swlink info 10.231.1.
row "DEVICE of a subcommand too" yes 10.231.1.1 -- swlink config export 10.
row "a password is not completed from files" no "$tmp/files/pw" -- swlink verify 10.0.0.1 -p "$tmp/files/p"
exit "$fail"
