#!/usr/bin/env bash
# The swlink tool against a simulated site: for each case of the table, the
# exit status and the line it prints, from the library's real lines of the
# call (libcurl's errors, the ARP step's error) and the device's real answers.
#   causes_test.sh SWLINK DEVSIM
# Needs root (network namespaces); exits 77 without it.
set -euo pipefail
swlink=$1
devsim=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
site="$(cd "$(dirname "$0")" && pwd)/../../sim/site"
name="swlcli-causes-$$"
tmp=$(mktemp -d)
cleanup() { "$site" down --name "$name" >/dev/null 2>&1 || true; rm -rf "$tmp"; }
trap cleanup EXIT
export SWLINK_LOG=$tmp/log/swlink.log

# Device 2 presents a certificate outside the test CA, 3 logs in slowly, 4 has
# an empty information text, 5 never answers the broadcast probe, 6 reads the
# firmware slowly so that its upload shows progress.
"$site" up --name "$name" --devices 6 --devsim "$devsim" \
  --fault-device 2:all:cert=untrusted --fault-device 3:login:delay=4000 --fault-device 4:info:data-size=0 \
  --fault-device 5:discovery:silent --fault-device 6:firmware:slow-read=1000000 >/dev/null
# shellcheck disable=SC1091
. "/run/swl-site/$name/site.env"
ip() { awk -F'\t' -v i="$1" '$1 == i { print $3 }' "$SWL_SITE_DEVICES_TSV"; }
d1=$(ip 1) d2=$(ip 2) d3=$(ip 3) d4=$(ip 4) d5=$(ip 5) d6=$(ip 6)
printf '%s\n' "$SWL_SITE_PASSWORD" >"$tmp/pw"
chmod 600 "$tmp/pw"
printf 'wrong\n' >"$tmp/bad-pw"
: >"$tmp/empty.bin"
head -c 5000000 /dev/urandom >"$tmp/image.bin"
printf 'hostname=from-stdin\n' >"$tmp/import.cfg"
in_site() { "$site" exec --name "$name" -- "$@"; }
sw() { in_site "$swlink" "$@"; }
nocap() { in_site capsh --drop="$1" -- -c "$(printf '%q ' "$swlink" "${@:2}")"; }
records() { "$site" ctl --name "$name" --device "$1" -- count | awk '{ print $2 }'; }
state() { "$site" ctl --name "$name" --device "$1" -- state | python3 -c "import json, sys
s = json.loads(sys.stdin.readline()); print($2)"; }
fail=0
check() { # check NAME WANT-EXIT STREAM PATTERN -- CMD...: the exit status, and a line of STREAM matching PATTERN
  local what=$1 want=$2 stream=$3 pattern=$4 rc=0
  shift 5
  "$@" >"$tmp/out" 2>"$tmp/err" </dev/null || rc=$?
  if [ "$rc" != "$want" ] || { [ "$pattern" != - ] && ! grep -Eq -- "$pattern" "$tmp/$stream"; }; then
    echo "FAIL: $what: exit $rc (want $want), $stream should match: $pattern"
    sed 's/^/  out: /' "$tmp/out"; sed 's/^/  err: /' "$tmp/err"
    fail=1
  else
    echo "ok - $what"
  fi
}
P=(--password-file "$tmp/pw")

# name | exit | stream | the line it prints | command
check "usage error: one line and the help to try" 2 err "^swlink: try 'swlink verify --help' for more information$" -- \
  sw verify
[ "$(wc -l <"$tmp/err")" = 2 ] && [ ! -s "$tmp/out" ] || { echo "FAIL: a usage error printed more: $(cat "$tmp/err")"; fail=1; }
check "usage error as JSON" 2 out '^\{"type":"error","schema":1,"command":"verify","device":null,"exit":2,' -- sw --json verify
check "a MAC that is not six bytes" 2 err "^swlink: verify: --mac 02:5e:00:01:01: not a MAC address" -- \
  sw verify "$d1" --mac 02:5e:00:01:01 "${P[@]}"
check "success" 0 out "^verify $d1: the device accepted the login of admin$" -- sw verify "$d1" "${P[@]}"
cp "$tmp/pw" "$tmp/shared-pw"; chmod 644 "$tmp/shared-pw"
check "a password file that others may read is said" 0 err \
  "^swlink: $tmp/shared-pw: other users may read or change this password file \(mode 0644\); keep it to its owner: chmod 600" -- \
  sw verify "$d1" --password-file "$tmp/shared-pw"
check "a password on the command line is said to be visible" 0 err \
  "^swlink: a password given with -p/--password is visible to other users in the process list" -- \
  sw verify "$d1" -p "$SWL_SITE_PASSWORD"
check "password from standard input" 0 out "^verify $d1: the device accepted" -- \
  in_site bash -c "$(printf '%q ' "$swlink" verify "$d1" --password-file -) <$tmp/pw"
check "wrong password: authentication refused" 3 err \
  "^swlink: verify $d1: the device refused the login of admin: check the user name and password \(status -4\)$" -- \
  sw verify "$d1" --password-file "$tmp/bad-pw"
check "certificate outside the trusted ones (curl error 60)" 5 err \
  "^swlink: verify $d2: the device's certificate is not trusted \(curl error 60\): see what it presents and why with \`swlink trust show $d2\`" -- \
  sw verify "$d2" "${P[@]}"
check "no connection (closed port)" 4 err "^swlink: verify $d1: no connection to $d1 port 444 \(refused or unreachable\)" -- \
  sw verify "$d1" --port 444 "${P[@]}"
check "timeout" 4 err "^swlink: verify $d3: no answer from $d3 within 1 s: try a longer --timeout \(status -50\)$" -- \
  sw verify "$d3" --timeout 1 "${P[@]}"
check "the device refuses (unknown account)" 1 err \
  "^swlink: account remove $d1: the device rejected the account command \(its result 1\) \(status -2049\)$" -- \
  sw account remove "$d1" nobody "${P[@]}"
check "locate is not supported" 1 err "^swlink: locate $d1: the library does not support locating a device" -- \
  sw locate "$d1"
before=$(records 1)
check "missing image: name and reason, exit 6" 6 err "^swlink: firmware: $tmp/none.bin: No such file or directory$" -- \
  sw firmware "$d1" "$tmp/none.bin" "${P[@]}"
[ "$(records 1)" = "$before" ] || { echo "FAIL: the device was contacted for a missing image"; fail=1; }
check "empty image refused" 6 err "^swlink: firmware: $tmp/empty.bin: empty; give --force to send an empty image$" -- \
  sw firmware "$d1" "$tmp/empty.bin" "${P[@]}"
check "export into a missing folder" 6 err "^swlink: config export: $tmp/no/such.cfg: No such file or directory$" -- \
  sw config export "$d1" "$tmp/no/such.cfg" "${P[@]}"
check "export to a folder" 6 err "^swlink: config export: $tmp: Is a directory$" -- sw config export "$d1" "$tmp" "${P[@]}"
check "info with an empty text succeeds" 0 err "the device's information text is empty" -- sw info "$d4"
check "-q: a success prints nothing" 0 out - -- sw -q verify "$d1" "${P[@]}"
[ ! -s "$tmp/out" ] && [ ! -s "$tmp/err" ] || { echo "FAIL: -q printed: $(cat "$tmp/out" "$tmp/err")"; fail=1; }
check "-v: the library's lines on stderr" 0 err '^-{22}Timeout:10-{18}$' -- sw -v verify "$d1" --json "${P[@]}"
! grep -qv '^{"type":' "$tmp/out" || { echo "FAIL: -v put something other than JSON on stdout"; fail=1; }
! grep -q '^\* ' "$tmp/err" || { echo "FAIL: -v showed libcurl's trace"; fail=1; }
check "-vv: libcurl's trace as well" 0 err '^\*   Trying '"$d1"':443' -- sw verify -vv "$d1" "${P[@]}"
check "errors as JSON, --json before the command" 3 out \
  '^\{"type":"error","schema":1,"command":"verify","device":"'"$d1"'","exit":3,"status":-4,"message":"the device refused' -- \
  sw --json verify "$d1" --password-file "$tmp/bad-pw"
check "the ARP step refused: the missing privilege, the command still runs" 0 err \
  "^swlink: the ARP pin of $d1 was not made \(Operation not permitted\): changing the ARP table needs CAP_NET_ADMIN" -- \
  nocap cap_net_admin verify "$d1" "${P[@]}"

# The host's ARP table, as ip neigh words it.
check "arp set with one-digit groups" 0 out "^$d1 dev eth0 lladdr 00:1a:2b:3c:4d:5e PERMANENT$" -- \
  sw arp set "$d1" 0:1a:2b:3c:4d:5e eth0
check "arp set again: nothing changed" 1 err "^swlink: arp set $d1: nothing changed \(the kernel holds: $d1 dev eth0 lladdr 00:1a:2b:3c:4d:5e PERMANENT\)" -- \
  sw arp set "$d1" 001A.2B3C.4D5E "$SWL_SITE_HOST_IP"
check "arp set without the privilege" 7 err "^swlink: arp set $d1: not permitted: changing the host's ARP table needs CAP_NET_ADMIN" -- \
  nocap cap_net_admin arp set "$d1" 02:5e:00:00:01:01 eth0
check "arp delete" 0 out "^Deleted $d1 dev eth0 lladdr 00:1a:2b:3c:4d:5e PERMANENT$" -- sw arp delete "$d1"
check "arp delete again: nothing changed" 1 err "^swlink: arp delete $d1: nothing changed \(the kernel holds no entry for it\)" -- \
  sw arp delete "$d1"

# What each search learns, and how MACs show.
check "discover: MAC shown with colons, every line typed" 0 out \
  '^\{"type":"device","schema":1,"command":"discover","ip":"'"$d1"'","mac":"02:5e:00:00:01:01",.*"configPort":443,"netmask":"255.255.0.0"' -- \
  sw discover --json --iface eth0
! grep -qv '^{"type":' "$tmp/out" || { echo "FAIL: a discover line without a type"; fail=1; }
check "sweep: fields it does not learn are null" 0 out \
  '^\{"type":"device","schema":1,"command":"sweep","ip":"'"$d1"'",.*"ipflag":null,"configPort":null,"netmask":null' -- \
  sw sweep "$d1" "$d1" --json
# The host column means one address in both: the host's own that reaches the device.
check "discover: host is the host's own address, as in sweep" 0 out \
  '^\{"type":"device",.*"ip":"'"$d1"'",.*"host":"'"$SWL_SITE_HOST_IP"'",' -- sw discover --json
check "discover table: the same host" 0 out "^$d1 +02:5e:00:00:01:01 +SW-100 +dev-1 +SN0001 +$SWL_SITE_HOST_IP " -- \
  sw discover
check "sweep: the same host" 0 out '^\{"type":"device",.*"ip":"'"$d1"'",.*"host":"'"$SWL_SITE_HOST_IP"'",' -- \
  sw sweep "$d1" "$d1" --json
# A range swept in library calls of three addresses (fast pacing): every
# address is reported once, as a device, not a device or unreachable, and
# none past the site's devices is left out or reported twice.
d7=${d6%.*}.$((${d6##*.} + 1)) d8=${d6%.*}.$((${d6##*.} + 2))
logged=$(cat "$tmp/log/swlink.log" 2>/dev/null | wc -l)
check "sweep in calls of three: all six devices' answers" 0 out '"ip":"'"$d8"'"' -- \
  sw sweep "$d1" "$d8" -t 100 -r 0 --addresses-per-call 3 --json
got=$(python3 -c 'import json, sys
for l in sys.stdin:
    j = json.loads(l)
    if j["type"] in ("device", "not_device", "unreachable"): print(j["type"], j["ip"])' <"$tmp/out" | sort -V -k2 | tr '\n' ,)
want="device $d1,not_device $d2,device $d3,device $d4,device $d5,device $d6,unreachable $d7,unreachable $d8,"
[ "$got" = "$want" ] || { echo "FAIL: a sweep in calls of three reported: $got (want $want)"; fail=1; }
calls=$(tail -n +"$((logged + 1))" "$tmp/log/swlink.log" | grep -c 'iplist\[0\] = ' || true)
[ "$calls" = 3 ] || { echo "FAIL: the sweep of eight addresses made $calls library calls, not 3"; fail=1; }
[ "$(sw sweep "$d1" "$d8" -t 100 -r 0 --addresses-per-call 0 2>&1 >/dev/null; echo $?)" != 0 ] ||
  { echo "FAIL: --addresses-per-call 0 taken"; fail=1; }
check "sweep table: '-' for them" 0 out "^$d1 +02:5e:00:00:01:01 +SW-100 +dev-1 +SN0001 +$SWL_SITE_HOST_IP +- +-$" -- \
  sw sweep "$d1" "$d1"

# Files through standard input and output.
check "config export to standard output" 0 err "^swlink: config export $d1: written to standard output$" -- sw config export "$d1" - "${P[@]}"
[ "$(sha256sum <"$tmp/out" | cut -d' ' -f1)" = "$(state 1 's["config"]["sha256"]')" ] ||
  { echo "FAIL: the exported configuration on stdout is not the device's"; fail=1; }
check "an exported file keeps the user's umask" 0 out "^config export $d1: written to $tmp/umask.cfg$" -- \
  in_site bash -c "umask 022; $(printf '%q ' "$swlink" config export "$d1" "$tmp/umask.cfg" "${P[@]}")"
[ "$(stat -c %a "$tmp/umask.cfg")" = 644 ] || { echo "FAIL: an export under umask 022 is mode $(stat -c %a "$tmp/umask.cfg")"; fail=1; }
check "config import from standard input" 0 out "^config import $d1: success$" -- \
  in_site bash -c "$(printf '%q ' "$swlink" config import "$d1" - "${P[@]}") <$tmp/import.cfg"
[ "$(state 1 's["config"]["sha256"]')" = "$(sha256sum <"$tmp/import.cfg" | cut -d' ' -f1)" ] ||
  { echo "FAIL: the device does not hold the configuration from stdin"; fail=1; }

# Firmware progress on stderr: only with --progress off a terminal.
check "firmware off a terminal: no progress" 0 out "^firmware $d6: the device accepted the image \(5.0 MB in" -- \
  sw firmware "$d6" "$tmp/image.bin" "${P[@]}"
! grep -q '%' "$tmp/err" || { echo "FAIL: progress off a terminal without --progress: $(cat "$tmp/err")"; fail=1; }
check "firmware --progress: bytes, rate and time left on stderr" 0 err \
  '^ *[0-9]+%  [0-9.]+ (kB|MB) of 5.0 MB  [0-9.]+ (kB|MB)/s  [0-9]+:[0-9]{2} left  Uploading$' -- \
  sw firmware "$d6" "$tmp/image.bin" --progress "${P[@]}"
! grep -q '%' "$tmp/out" || { echo "FAIL: progress reached stdout"; fail=1; }
grep -Eq '^100%  5.0 MB of 5.0 MB  sent in [0-9]+:[0-9]{2}  Saving on the device' "$tmp/err" ||
  { echo "FAIL: no final state of the upload: $(cat "$tmp/err")"; fail=1; }

# ^C during the upload: what was sent and what the device may hold.
check "firmware stopped by ^C: said, exit 130" 130 err \
  "^swlink: firmware $d6: the upload was stopped at [0-9]+% of 5.0 MB: the device received part of the image at most" -- \
  in_site timeout --preserve-status -s INT 2.5 "$swlink" firmware "$d6" "$tmp/image.bin" "${P[@]}"

# network changes only the fields given, the rest read back through discovery.
check "network: only the gateway" 0 out "^network $d1: changed gateway; kept ip, netmask, dns1, dns2, ipflag$" -- \
  sw network "$d1" --gateway 10.231.0.254 "${P[@]}"
sw discover --json --iface eth0 >"$tmp/disc"
got=$(python3 -c "import json, sys
for l in open(sys.argv[1]):
    d = json.loads(l)
    if d.get('ip') == sys.argv[2]: print(d['netmask'], d['gateway'], d['dns1'], d['dns2'], d['ipflag'])" "$tmp/disc" "$d1")
[ "$got" = "255.255.0.0 10.231.0.254 0.0.0.0 0.0.0.0 0" ] && echo "ok - network kept the other fields: $got" ||
  { echo "FAIL: after network --gateway, discovery shows: $got"; fail=1; }
check "network: no broadcast answer, refused" 4 err "^swlink: network: cannot read the current settings of $d5: it did not answer a broadcast probe" -- \
  sw network "$d5" --gateway 10.231.0.254 "${P[@]}"
check "network --all-fields sends what is given" 0 out "^network $d5: changed ip, netmask, gateway, dns1, dns2, ipflag$" -- \
  sw network "$d5" --all-fields --ip "$d5" --netmask 255.255.0.0 --gateway 10.231.0.254 --dns1 10.231.0.53 \
    --dns2 0.0.0.0 --ipflag 0 "${P[@]}"
[ "$(state 5 's["network"]["gateway"], s["network"]["dns1"]')" = "10.231.0.254 10.231.0.53" ] ||
  { echo "FAIL: --all-fields did not send the fields given"; fail=1; }

# Nothing that a command was not given reaches the device.
attrs() { state "$1" "' '.join('%s=%d/%d' % (a['name'], a['attr1'], a['attr2']) for a in s['accounts'])"; }
printf 'op-pass\n' >"$tmp/op-pw"
check "account add with both attributes" 0 out "^account add $d1: success$" -- \
  sw account add "$d1" operator --attr1 2 --attr2 2 --account-password-file "$tmp/op-pw" "${P[@]}"
check "account modify with a password alone: refused, both attributes needed" 2 err "give both --attr1 and --attr2" -- \
  sw account modify "$d1" operator --account-password-file "$tmp/op-pw" "${P[@]}"
check "account modify with one attribute: refused" 2 err "give both --attr1 and --attr2" -- \
  sw account modify "$d1" operator --attr1 2 "${P[@]}"
[[ " $(attrs 1) " == *" operator=2/2 "* ]] || { echo "FAIL: refused modifies changed the account: $(attrs 1)"; fail=1; }
check "account modify with both attributes" 0 out "^account modify $d1: success$" -- \
  sw account modify "$d1" operator --attr1 1 --attr2 2 "${P[@]}"
[[ " $(attrs 1) " == *" operator=1/2 "* ]] || { echo "FAIL: account modify sent other attributes: $(attrs 1)"; fail=1; }
# setsid: no controlling terminal, so nothing can be asked.
check "account remove of the login account: refused off a terminal" 2 err \
  "operator is the account this command logs in with: .*give --yes" -- \
  setsid "$site" exec --name "$name" -- "$swlink" account remove "$d1" operator -u operator --password-file "$tmp/op-pw"
[[ " $(attrs 1) " == *" operator="* ]] || { echo "FAIL: the login account went without --yes"; fail=1; }
check "account remove of the login account with --yes" 0 out "^account remove $d1: success$" -- \
  sw account remove "$d1" operator -u operator --password-file "$tmp/op-pw" --yes
before=$(state 1 's["config"]["sha256"]')
check "config import of an empty file: refused" 6 err "^swlink: config import: $tmp/empty.bin: empty; an empty configuration would erase the device's; give --force" -- \
  sw config import "$d1" "$tmp/empty.bin" "${P[@]}"
[ "$(state 1 's["config"]["sha256"]')" = "$before" ] || { echo "FAIL: an empty import reached the device"; fail=1; }
check "config import of an empty file with --force" 0 out "^config import $d1: success$" -- \
  sw config import "$d1" "$tmp/empty.bin" --force "${P[@]}"
check "network --all-fields without every field: refused" 2 err "--all-fields sends every field and reads none" -- \
  sw network "$d5" --all-fields --ip "$d5" --netmask 255.255.0.0 "${P[@]}"

# Timeouts as they happened: the connection's own 5 s, and a --mac that is not the device's.
check "arp set: the device's own MAC as the administrator's entry" 0 out "lladdr 02:5e:00:00:01:01 PERMANENT" -- \
  sw arp set "$d1" 02:5e:00:00:01:01 eth0
check "a wrong --mac: the connection's limit and the MAC named" 4 err \
  "^swlink: verify $d1: no TCP connection to $d1 port 443 within 5 s \(each connection is given 5 s, whatever --timeout says\): --mac 02:5e:00:00:09:09 is not the MAC that the host's ARP table held for $d1 \(02:5e:00:00:01:01\)" -- \
  sw verify "$d1" --mac 02:5e:00:00:09:09 --timeout 8 "${P[@]}"
check "arp delete: the administrator's entry came back" 0 out "^Deleted $d1 dev eth0 lladdr 02:5e:00:00:01:01 PERMANENT$" -- \
  sw arp delete "$d1"

# A device reached through a gateway: device 1's namespace answers for 10.250.0.1 as itself.
ns1=$(awk -F'\t' '$1 == 1 { print $2 }' "$SWL_SITE_DEVICES_TSV")
command ip netns exec "$ns1" nft -f - <<NFT
table ip swlcli {
  chain pre {
    type nat hook prerouting priority -100;
    ip daddr 10.250.0.1 dnat to $d1
  }
}
NFT
command ip netns exec "$SWL_SITE_HOST_NS" ip route add 10.250.0.1/32 via "$d1"
check "a routed device: no ARP pin, reached (its certificate names $d1)" 5 err "^swlink: verify 10.250.0.1: the device's certificate is not trusted \(curl error 60\)" -- \
  sw verify 10.250.0.1 -v "${P[@]}"
grep -q "^swlink: 10.250.0.1 is reached through a gateway (from $SWL_SITE_HOST_IP): no ARP pin" "$tmp/err" ||
  { echo "FAIL: -v did not say that the routed device gets no pin"; fail=1; }
! grep -q "ARP pin of" "$tmp/err" || { echo "FAIL: a note about a pin for the routed device"; fail=1; }
check "an unroutable address: a connection failure" 4 err "^swlink: verify 192.0.2.7: no route to 192.0.2.7 \(No route to host\)$" -- \
  sw verify 192.0.2.7 "${P[@]}"

# A sweep names the cause of each failed information query, and finds no device here.
check "sweep: the cause of a failed information query" 1 out \
  "^not a device: $d2 answers ping, but its information query failed: the device's certificate is not trusted \(curl error 60\): see what it presents and why with .swlink trust show $d2.$" -- \
  sw sweep --list "$d2" -t 500 -r 0
grep -q "^swlink: sweep: no device found$" "$tmp/err" || { echo "FAIL: a sweep without a device: $(cat "$tmp/err")"; fail=1; }

[ "$fail" = 0 ] || exit 1
echo "every case gave its exit status and line"
