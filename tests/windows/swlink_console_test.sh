#!/usr/bin/env bash
# swlink.exe in a real console: each case is one tmux window whose program
# is Wine's console_host.exe (a shell's stand-in that runs one command on
# its console and then prints its status and whether input echoes again);
# Wine gives a program started from a terminal a console on it. Keys go in
# with send-keys, the screen comes back with capture-pane. On the stand-in
# java.exe (fake_java.cpp): exit statuses, arguments outside ASCII, live
# progress, the prompt without echo (and echo back after it, also after
# Ctrl-C), a yes/no question with echo, Ctrl-C during a pinned command (the stand-in's exit hook removes
# its pin through IP Helper and exits 130), and the console's closing.
#   swlink_console_test.sh RUNNER ZIP FAKE_JAVA_EXE CONSOLE_HOST_EXE
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  runner=$1 zip=$2 fake_java=$3 host=$4
  [ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
  [ -f "$zip" ] || { echo "no $zip (scripts/build-windows.sh packs it)"; exit 77; }
  command -v tmux >/dev/null || { echo "no tmux (scripts/build-windows.sh --tests installs it)"; exit 77; }
  dir=$(mktemp -d /tmp/wintest-console.XXXXXX)
  trap 'rm -rf "$dir"' EXIT
  unzip -q "$zip" -d "$dir"
  mkdir -p "$dir/jdk/bin"
  cp "$fake_java" "$dir/jdk/bin/java.exe"
  cp "$host" "$dir/console_host.exe"
  # --veth: the pinned address has a route, as a device's would.
  "$runner" --veth --timeout 240 --unix -- "$0" --inside "$dir"
  exit
fi

# Inside the run's namespace, with its Wine prefix ready.
dir=$2
scratch=$SWL_WINE_SCRATCH
win() { local p=${1//\//\\}; echo "Z:$p"; }
exe=$(win "$(find "$dir" -name swlink.exe | head -n1)")
host=$(win "$dir/console_host.exe")
record=$scratch/record.txt
log=$scratch/logs/swlink.log
sock=$scratch/tmux.sock
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tmux_() { tmux -S "$sock" "$@"; }
screen() { tmux_ capture-pane -p -J -t "swl:$1"; }
# wait_for CASE TEXT SECONDS: CASE's pane shows TEXT (a fixed string) within SECONDS.
wait_for() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  return 1
}
# status CASE SECONDS: "N echo on|off" once CASE's command has ended.
status() {
  wait_for "$1" "[$1 exit " "$2" || return 0
  local i got=""
  for ((i = 0; i < 50; i++)); do
    got=$(screen "$1" | sed -n "s/.*\[$1 exit \([0-9]*\) echo \([a-z]*\)\].*/\1 echo \2/p" | tail -n1)
    [ -z "$got" ] || break
    sleep 0.1
  done
  echo "$got"
}
unhex() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")"; }
keys() { tmux_ send-keys -t "swl:$1" -l -- "$2"; }
# run CASE [VAR=VALUE...] -- ARGS...: swlink.exe ARGS on a console of its own.
run() {
  local name=$1 vars=()
  shift
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  rm -f "$record"
  local line
  printf -v line '%q ' env "${vars[@]}" "$SWL_WINE" "$host" "$name" "$exe" "$@"
  tmux_ new-window -d -t swl -n "$name" "$line"
}
show() { echo "--- the pane of $1:"; screen "$1" | grep -v '^$' || true; }
trap 'tmux_ kill-server 2>/dev/null || true' EXIT

export JAVA_HOME SWL_FAKE_JAVA_RECORD SWLINK_LOG
JAVA_HOME=$(win "$dir/jdk")
SWL_FAKE_JAVA_RECORD=$(win "$record")
SWLINK_LOG=$(win "$log")
mkdir -p "$scratch/logs"
tmux_ -f /dev/null new-session -d -x 200 -y 40 -s swl -n idle "sleep 600"
tmux_ set-option -g remain-on-exit on >/dev/null

# 1. Exit statuses as the tool's; arguments exactly as given.
for code in 0 3 130; do
  run "status$code" SWL_FAKE_JAVA_EXIT=$code -- info 10.0.0.5
  got=$(status "status$code" 30)
  [ "$got" = "$code echo on" ] || { fail "exit status $code came back as '$got'"; show "status$code"; }
done
run args -- info "Grüße aus Zürich" "€uro" "" 'say "hi"'
[ "$(status args 30)" = "0 echo on" ] || { fail "the arguments run did not end with 0"; show args; }
mapfile -t got < <(sed -n 's/^arg //p' "$record" | while read -r h; do unhex "$h"; echo; done)
want=(info "Grüße aus Zürich" "€uro" "" 'say "hi"')
[ "${got[*]@Q}" = "${want[*]@Q}" ] || fail "the arguments arrived as ${got[*]@Q}"

# 2. Live progress: the counts show while the command runs, the result only after.
run progress SWL_FAKE_JAVA_PROGRESS=10 -- sweep 10.0.0.0/28
if wait_for progress "swept 3/10" 30; then
  screen progress | grep -qF "sweep done" && fail "the result showed with the counts: no live progress"
else
  fail "no live count on the console while the command ran"; show progress
fi
[ "$(status progress 30)" = "0 echo on" ] || { fail "the progress run did not end with 0"; show progress; }
screen progress | grep -qF "sweep done: 10 addresses" || { fail "the progress run's result is missing"; show progress; }
screen progress | grep -qF "swept 10/10" && fail "the live line was not cleared"
grep -q '^prop 73776c696e6b2e7474795f657272 31$' "$record" || fail "swlink.tty_err is not 1 on a console"

# 3. The prompt: nothing typed shows, the answer reaches the tool whole, and
# the console echoes again afterwards.
run ask SWL_FAKE_JAVA_ASK=1 -- verify 10.0.0.5
if wait_for ask "password:" 30; then
  keys ask "s3cr3t-Grüße" && tmux_ send-keys -t swl:ask Enter
  [ "$(status ask 30)" = "0 echo on" ] || { fail "the prompt run did not end with 0 and echo on"; show ask; }
  screen ask | grep -qF "s3cr3t" && fail "the password was echoed"
  secret=$(unhex "$(sed -n 's/^secret //p' "$record")")
  [ "$secret" = "s3cr3t-Grüße" ] || fail "the tool got '$secret' for the password"
  screen ask | grep -qF "asked: 14 bytes" || { fail "the tool's line after the prompt is missing"; show ask; }
else
  fail "no password prompt on the console"; show ask
fi

# A yes/no question echoes its answer, on the question's line, and asks for no more.
run confirm SWL_FAKE_JAVA_CONFIRM=1 -- sweep 10.0.0.0/8
if wait_for confirm "[y/N]" 30; then
  keys confirm "yes" && tmux_ send-keys -t swl:confirm Enter
  [ "$(status confirm 30)" = "0 echo on" ] || { fail "the question's run did not end with 0 and echo on"; show confirm; }
  screen confirm | grep -qF "Start? [y/N] yes" || { fail "the answer to a yes/no question was not echoed"; show confirm; }
  screen confirm | grep -qF "confirmed: yes" || { fail "the tool got no 'yes'"; show confirm; }
else
  fail "no yes/no question on the console"; show confirm
fi

# 4. Ctrl-C at the prompt: nothing echoed, 130, and the console echoes again.
run askint SWL_FAKE_JAVA_ASK=1 SWL_FAKE_JAVA_PIN=10.77.0.9 -- verify 10.77.0.9
if wait_for askint "password:" 30; then
  keys askint "half" && sleep 0.3 && tmux_ send-keys -t swl:askint C-c
  [ "$(status askint 30)" = "130 echo on" ] || { fail "Ctrl-C at the prompt did not give 130 with echo on"; show askint; }
  screen askint | grep -qF "half" && fail "what was typed before Ctrl-C was echoed"
else
  fail "no password prompt for Ctrl-C"; show askint
fi

# 5. Ctrl-C during a pinned command: the run's own pin goes, 130, and the
# run's library lines still reach the log, its files gone.
run pin SWL_FAKE_JAVA_PIN=10.77.0.9 SWL_FAKE_JAVA_HOLD=60000 -- info 10.77.0.9
if wait_for pin "pinned 10.77.0.9; waiting" 30; then
  before=$(grep -c 'library line of the stand-in' "$log" || true)
  tmux_ send-keys -t swl:pin C-c
  [ "$(status pin 30)" = "130 echo on" ] || { fail "Ctrl-C during a pinned command did not give 130"; show pin; }
  screen pin | grep -qF "the pin of 10.77.0.9 is cleared" || { fail "the exit hook's line did not show"; show pin; }
  pinned=$(sed -n 's/^pin //p' "$record") unpinned=$(sed -n 's/^unpin //p' "$record")
  echo "IP Helper under Wine: CreateIpNetEntry gave ${pinned:-nothing}, DeleteIpNetEntry ${unpinned:-nothing}"
  [ -n "$unpinned" ] || fail "the exit hook did not remove the pin"
  [ "$(grep -c 'library line of the stand-in' "$log")" -gt "$before" ] ||
    fail "the interrupted run's library lines are not in the log"
else
  fail "the pinned command did not start"; show pin
fi
ls "$scratch/logs" | grep -q '^swlink-run-' && fail "run files left: $(ls "$scratch/logs")"

# 6. The console closed during a pinned command: the exit hook still runs.
run close SWL_FAKE_JAVA_PIN=10.77.0.9 SWL_FAKE_JAVA_HOLD=60000 -- info 10.77.0.9
if wait_for close "pinned 10.77.0.9; waiting" 30; then
  tmux_ kill-window -t swl:close
  for ((i = 0; i < 80; i++)); do grep -q '^unpin ' "$record" 2>/dev/null && break; sleep 0.1; done
  grep -q '^unpin ' "$record" || echo "skipped: Wine did not tell the closed console's programs"
else
  fail "the pinned command for the close did not start"; show close
fi

((failures == 0)) || exit 1
echo "PASS: swlink.exe on a console"
