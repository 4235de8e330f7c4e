#!/usr/bin/env bash
# swlink on a real pseudo-terminal. The password question: with no password
# given, swlink asks on the terminal (as ssh does), the typed password is not
# echoed, the login works, and the terminal's echo is back afterwards. The
# firmware progress: drawn over one line of the terminal, then its last state.
#   prompt_test.sh SWLINK DEVSIM
# Needs root (a simulated site); exits 77 without it.
set -euo pipefail
swlink=$1
devsim=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
site="$(cd "$(dirname "$0")" && pwd)/../../sim/site"
name="swlcli-prompt-$$"
tmp=$(mktemp -d)
trap '"$site" down --name "$name" >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT
export SWLINK_LOG=$tmp/swlink.log
password=s3cret-Pw9
"$site" up --name "$name" --devices 1 --devsim "$devsim" --password "$password" \
  --fault-device 1:firmware:slow-read=1000000 >/dev/null
# shellcheck disable=SC1091
. "/run/swl-site/$name/site.env"
ip=$(awk -F'\t' '$1 == 1 { print $3 }' "$SWL_SITE_DEVICES_TSV")

# talk.py CMD TYPED: runs CMD on a new pseudo-terminal, types TYPED each time
# a question shows (the terminal's output ends in ": " or "] "), and prints
# everything the terminal showed. Bounded by the terminal closing (the
# command's end), never by a timed expectation.
cat >"$tmp/talk.py" <<'PY'
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execvp("bash", ["bash", "-c", sys.argv[1]])
seen, answered = b"", 0
typed = sys.argv[2].encode()
# ^D alone is typed as the end of input, without a newline.
typed = typed if typed == b"\x04" else typed + b"\n"
while True:
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk:
        break
    seen += chunk
    if len(seen) > answered and seen.endswith((b": ", b"] ")):
        os.write(fd, typed)
        answered = len(seen)
os.waitpid(pid, 0)
sys.stdout.write(seen.decode(errors="replace"))
PY
talk() { "$site" exec --name "$name" -- python3 "$tmp/talk.py" "$1" "$2" | tr -d '\r'; }
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(talk "$swlink verify $ip --iface eth0; echo rc=\$?; stty -a" "$password")
grep -q "admin@$ip's password: " <<<"$out" || fail "no question on the terminal: $out"
! grep -q "$password" <<<"$out" || fail "the typed password was echoed: $out"
grep -q "^verify $ip: the device accepted the login of admin$" <<<"$out" || fail "the login failed: $out"
grep -q '^rc=0$' <<<"$out" || fail "exit status: $out"
grep -Eq '(^| )echo( |$)' <<<"$out" && ! grep -Eq '(^| )-echo( |$)' <<<"$out" || fail "the terminal's echo is still off: $out"
echo "ok - the password is asked on the terminal without echo, and the login works"

out=$(talk "$swlink verify $ip --iface eth0; echo rc=\$?" "not-$password")
grep -q '^rc=3$' <<<"$out" || fail "a wrong password typed at the question: $out"
echo "ok - a wrong password typed at the question gives exit 3"

out=$(talk "$swlink verify $ip --iface eth0; echo rc=\$?" $'\x04')
grep -q "^swlink: verify: no answer at the prompt (end of input): nothing was sent$" <<<"$out" && grep -q '^rc=1$' <<<"$out" ||
  fail "Ctrl-D at the question: $out"
echo "ok - Ctrl-D at the question says so and sends nothing"

out=$(talk "$swlink passwd $ip --iface eth0; echo rc=\$?" "$password")
login_at=$(grep -bo "admin@$ip's password: " <<<"$out" | head -1 | cut -d: -f1)
new_at=$(grep -bo "new password of admin: " <<<"$out" | head -1 | cut -d: -f1)
[ -n "$login_at" ] && [ -n "$new_at" ] && [ "$login_at" -lt "$new_at" ] && grep -q '^rc=0$' <<<"$out" ||
  fail "passwd: the current password first, then the new one of the account named: $out"
echo "ok - passwd asks for the current password first and names the account"

printf '%s\n' "$password" >"$tmp/pw"
out=$(talk "$swlink account remove $ip admin --iface eth0 --password-file $tmp/pw; echo rc=\$?" "n")
grep -q "Remove admin from $ip? \[y/N\] " <<<"$out" && grep -q '^swlink: account remove: nothing removed$' <<<"$out" &&
  grep -q '^rc=1$' <<<"$out" || fail "removing the login account on a terminal: $out"
echo "ok - removing the login account is asked on a terminal, and no keeps it"

rc=0; "$site" exec --name "$name" -- setsid "$swlink" verify "$ip" </dev/null >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" = 2 ] && grep -q 'no password: give --password-file FILE' "$tmp/err" || fail "without a terminal: exit $rc, $(cat "$tmp/err")"
echo "ok - without a terminal and without a password: a usage error"

head -c 3000000 /dev/urandom >"$tmp/image.bin"
out=$(talk "$swlink firmware $ip $tmp/image.bin --iface eth0 --password-file $tmp/pw 2>&1 >/dev/null" "")
grep -Eq $'\e\[K\\[#*\\.*\\] +[0-9]+%  [0-9.]+ (kB|MB) of 3.0 MB  [0-9.]+ (kB|MB)/s  [0-9]+:[0-9]{2} left  Uploading' <<<"$out" ||
  fail "no progress drawn on the terminal: $(cat -A <<<"$out")"
tail -1 <<<"$out" | grep -Eq '\[#{30}\] 100%  3.0 MB of 3.0 MB  sent in [0-9]+:[0-9]{2}  Saving on the device' ||
  fail "no final state of the upload: $(cat -A <<<"$out")"
echo "ok - firmware progress is drawn on the terminal's stderr, and its last state stays"
