#!/usr/bin/env bash
# Devices whose certificates the platform store does not vouch for, through
# the real tool (a JVM on the real library) against simulated devices:
# device 1 has a certificate of the site's test CA, device 2 one of a CA
# nobody trusts, device 3 one of the test CA naming another address. All
# three share one key. Devices 4 to 7 are old switches: 4 speaks TLS 1.0
# alone and 5 TLS 1.1 alone, each with a self-signed SHA-1 certificate of a
# 1024-bit RSA key; 6 has such a certificate on TLS 1.2; 7 speaks TLS 1.0
# alone with a certificate of the test CA. Each row is one fresh process,
# since the trust store is built once per process.
#   trust_site_test.sh SWLINK DEVSIM
# Needs root; exits 77 (skipped) without it.
set -euo pipefail
swlink=$1
devsim=$2
[ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
site="$(cd "$(dirname "$0")" && pwd)/../../sim/site"
name="swtr-$$"
tmp=$(mktemp -d /tmp/swtr-$$.XXXXXX)
cleanup() {
  "$site" down --name "$name" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL ($row): $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok - $row"; }

"$site" up --name "$name" --devices 7 --devsim "$devsim" \
  --fault-device 2:all:cert=untrusted --fault-device 3:all:cert=wrongname \
  --tls-legacy-device 4:1.0 --tls-legacy-device 5:1.1 --tls-legacy-device 6:1.2 \
  --tls-legacy-device 7:1.0:ca --fault-device 4:firmware:slow-read=200000 >/dev/null
# shellcheck disable=SC1091
. "/run/swl-site/$name/site.env"
ip_of() { awk -F'\t' -v i="$1" '$1 == i { print $3 }' "$SWL_SITE_DEVICES_TSV"; }
dev1=$(ip_of 1) dev2=$(ip_of 2) dev3=$(ip_of 3)
dev4=$(ip_of 4) dev5=$(ip_of 5) dev6=$(ip_of 6) dev7=$(ip_of 7)
ca="$SWL_SITE_DIR/ca/ca.pem"
key=$(openssl pkey -in "$SWL_SITE_DIR/ca/device.key" -pubout -outform DER |
  openssl dgst -sha256 -binary | base64)
other_key=$(head -c 32 /dev/zero | base64) # a key no device has
key_of() { openssl pkey -in "$SWL_SITE_DIR/dev/$1/legacy.key" -pubout -outform DER |
  openssl dgst -sha256 -binary | base64; }
key4=$(key_of 4) key5=$(key_of 5) key6=$(key_of 6)
clear_devices="1 2 3" # the devices whose records a row looks at
ctl() { "$site" ctl --name "$name" --device "$1" -- "${@:2}"; }

# One row: a fresh config folder, files made by SETUP (or with "keep" the
# folder of the row before), then the tool run in the site's host namespace
# (TRUST "ca": the test CA in the platform store, "no-ca": not), as root or,
# with CAPS "nodac", without the capabilities that let root read any file.
# Sets $stdout, $stderr, $out (both), $log (the library's lines) and $rc.
run_row() { # row trust caps setup -- swlink args...
  row=$1 trust=$2 caps=$3 setup=$4
  shift 5
  if [ "$setup" != keep ]; then # keep: the folder of the row before
    cfg="$tmp/$row"
    rm -rf "$cfg"
    mkdir -p "$cfg/swlink64"
    chmod 700 "$cfg" "$cfg/swlink64"
    (cd "$cfg/swlink64" && umask 022 && eval "$setup")
  fi
  local exec_opts=() drop=()
  [ "$trust" = no-ca ] && exec_opts=(--no-ca)
  [ "$caps" = nodac ] && drop=(setpriv --inh-caps=-dac_override,-dac_read_search
    --bounding-set=-dac_override,-dac_read_search --)
  for i in $clear_devices; do ctl "$i" clear >/dev/null; done
  : >"$cfg/lib.log"
  rc=0
  "$site" exec --name "$name" "${exec_opts[@]}" -- "${drop[@]}" env -u SWLINK64_CA_FILE \
    XDG_CONFIG_HOME="$cfg" SWLINK_LOG="$cfg/lib.log" ${ca_var:+SWLINK64_CA_FILE="$ca_var"} \
    "$swlink" "$@" >"$cfg/stdout" 2>"$cfg/stderr" || rc=$?
  stdout=$(cat "$cfg/stdout") stderr=$(cat "$cfg/stderr")
  out=$stdout${stderr:+$'\n'$stderr}
  log=$(cat "$cfg/lib.log")
}
expect_rc() { [ "$rc" = "$1" ] || fail "exit $rc, not $1: $out"; }
expect_log() { grep -qF -- "$1" <<<"$log" || fail "no library line \"$1\" in: $log"; }
expect_no_log() { ! grep -qF -- "$1" <<<"$log" || fail "unexpected library line \"$1\""; }
expect_out() { grep -qF -- "$1" <<<"$out" || fail "no \"$1\" in the output: $out"; }
records() { ctl "$1" count | awk '{ print $2 }'; }

# The unreadable row means something only if the dropped capabilities really
# keep root from reading a mode-000 file.
probe="$tmp/probe"
echo x >"$probe"
chmod 000 "$probe"
if setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search \
  -- cat "$probe" >/dev/null 2>&1; then
  echo "FAIL: root without CAP_DAC_OVERRIDE still reads a mode-000 file" >&2
  exit 1
fi

# Rows of the trust file: NAME TRUST CAPS CA_VARIABLE DEVICE EXIT LIBRARY_LINE
# SETUP [LINE THAT MUST NOT COME]. @CFG@ stands for the row's config folder.
trust_row() {
  local before=$failures line
  ca_var=$4
  run_row "$1" "$2" "$3" "$8" -- info "$5" --timeout 5
  ca_var=
  expect_rc "$6"
  line=${7//@CFG@/$cfg}
  [ -z "$line" ] || expect_log "$line"
  [ "$6" = 0 ] || expect_log "curl error 60"
  [ -z "${9:-}" ] || expect_no_log "$9"
  [ "$failures" -gt "$before" ] || pass
}
pem=@CFG@/swlink64/ca.pem
trust_row file_absent_fails_as_today no-ca root "" "$dev1" 5 "" : "trust file"
trust_row by_variable no-ca root "$ca" "$dev1" 0 "trust file $ca: 1 certificates added" :
trust_row by_user_path no-ca root "" "$dev1" 0 "trust file $pem: 1 certificates added" "cp '$ca' ca.pem"
trust_row device_certificate_itself no-ca root "" "$dev1" 0 "trust file $pem: 1 certificates added" \
  "cp '$SWL_SITE_DIR/dev/1/cert.pem' ca.pem"
trust_row variable_wins_over_user_path no-ca root "$ca" "$dev1" 0 "trust file $ca: 1 certificates added" \
  "echo junk >ca.pem" "ca.pem ignored"
trust_row still_needs_the_name no-ca root "" "$dev3" 5 "certificates added" "cp '$ca' ca.pem"
trust_row named_but_missing no-ca root "$tmp/none.pem" "$dev1" 5 \
  "trust file $tmp/none.pem ignored: cannot be read (No such file or directory)" :
trust_row unreadable_without_dac_override no-ca nodac "" "$dev1" 5 \
  "trust file $pem ignored: cannot be read (Permission denied)" "cp '$ca' ca.pem; chmod 000 ca.pem"
trust_row not_pem no-ca root "" "$dev1" 5 "trust file $pem ignored: not a PEM file of certificates" \
  "echo 'not a certificate' >ca.pem"
trust_row damaged_pem no-ca root "" "$dev1" 5 "trust file $pem ignored: not a PEM file of certificates" \
  "sed '3s/./#/' '$ca' >ca.pem"
trust_row world_writable no-ca root "" "$dev1" 5 "trust file $pem ignored: writable by others than its owner" \
  "cp '$ca' ca.pem; chmod 666 ca.pem"
trust_row group_writable no-ca root "" "$dev1" 5 "trust file $pem ignored: writable by others than its owner" \
  "cp '$ca' ca.pem; chmod 620 ca.pem"

# Rows of the pins: NAME DEVICE EXIT LIBRARY_LINE SETUP [COMMAND...], the
# test CA trusted; the command is `info DEVICE` unless given. A refused
# exchange must have sent the device nothing: no record.
pin_row() {
  local before=$failures line
  local command=(info "$2" --timeout 5)
  [ $# -gt 5 ] && command=("${@:6}")
  run_row "$1" ca root "$5" -- "${command[@]}"
  expect_rc "$3"
  line=${4//@CFG@/$cfg}
  [ -z "$line" ] || expect_log "$line"
  local index
  for index in $clear_devices; do
    [ "$2" = "$(ip_of $index)" ] || continue
    if [ "$3" != 0 ]; then
      [ "$(records $index)" = 0 ] || fail "device $index recorded $(records $index) requests"
    else
      [ "$(records $index)" -ge 1 ] || fail "device $index recorded no request"
    fi
  done
  [ "$failures" -gt "$before" ] || pass
}
pin_row untrusted_unpinned_fails_as_today "$dev2" 5 "curl error 60" :
pin_row untrusted_with_its_pin "$dev2" 0 "" "echo '$dev2 sha256//$key' >pins"
pin_row untrusted_with_a_wrong_pin "$dev2" 5 \
  "pinned key mismatch for $dev2: pinned sha256//$other_key, presented sha256//$key" \
  "echo '$dev2 sha256//$other_key' >pins"
pin_row login_and_command_with_its_pin "$dev2" 0 "" "echo '$dev2 sha256//$key' >pins" \
  verify "$dev2" -p "$SWL_SITE_PASSWORD" --timeout 5
printf 'image' >"$tmp/image.bin"
pin_row streamed_upload_with_its_pin "$dev2" 0 "" "echo '$dev2 sha256//$key' >pins" \
  firmware "$dev2" "$tmp/image.bin" -p "$SWL_SITE_PASSWORD" --timeout 20
pin_row wrong_pin_over_a_good_chain "$dev1" 5 "pinned key mismatch for $dev1" \
  "echo '$dev1 sha256//$other_key' >pins"
pin_row one_of_two_pins "$dev2" 0 "" \
  "printf '# rotated\n%s sha256//%s\n%s sha256//%s\n' $dev2 $other_key $dev2 $key >pins"
pin_row wrong_name_with_its_pin "$dev3" 0 "" "echo '$dev3 sha256//$key' >pins"
pin_row unpinned_beside_pinned_keeps_verification "$dev3" 5 "curl error 60" \
  "echo '$dev2 sha256//$key' >pins"
pin_row pinned_beside_unpinned_good_device "$dev1" 0 "" "echo '$dev2 sha256//$key' >pins"
pin_row world_writable_pins_ignored "$dev2" 5 "pins file @CFG@/swlink64/pins ignored: writable by others than its owner" \
  "echo '$dev2 sha256//$key' >pins; chmod 666 pins"
pin_row malformed_line_skipped "$dev2" 0 "pins file @CFG@/swlink64/pins line 1 ignored: not ADDRESS sha256//BASE64" \
  "printf '%s sha256//short\n%s sha256//%s\n' $dev2 $dev2 $key >pins"

# Old switches: only a pin with the legacy word reaches one that speaks
# TLS 1.0 or 1.1; a weak certificate on TLS 1.2 needs the pin alone.
clear_devices="4 5 6 7"
pin_row legacy_unpinned_fails_on_the_chain "$dev4" 5 \
  "certificate of $dev4 not verified: SSL certificate problem: EE certificate key too weak; a pin of its key" :
expect_log "it also speaks TLS 1.0, which needs the pin's legacy setting"
pin_row legacy_pin_without_the_word "$dev4" 1 \
  "TLS handshake with $dev4 failed: the device offers TLS 1.0, cipher ECDHE-RSA-AES256-SHA, signature RSA with MD5+SHA-1" \
  "echo '$dev4 sha256//$key4' >pins"
expect_log "only a pin with the legacy setting allows it, for that device alone"
expect_log "curl error 35"
pin_row legacy_pin_with_the_word "$dev4" 0 "" "echo '$dev4 sha256//$key4 legacy' >pins"
pin_row legacy_login_and_command "$dev4" 0 "" "echo '$dev4 sha256//$key4 legacy' >pins" \
  verify "$dev4" -p "$SWL_SITE_PASSWORD" --timeout 5
pin_row legacy_export "$dev4" 0 "" "echo '$dev4 sha256//$key4 legacy' >pins" \
  config export "$dev4" "$tmp/legacy-export.cfg" -p "$SWL_SITE_PASSWORD" --timeout 5
[ -s "$tmp/legacy-export.cfg" ] || fail "no configuration exported"
head -c 500000 /dev/zero >"$tmp/legacy-image.bin" # 2.5 s at the device's read rate: progress lines
pin_row legacy_streamed_upload "$dev4" 0 "" "echo '$dev4 sha256//$key4 legacy' >pins" \
  --json firmware "$dev4" "$tmp/legacy-image.bin" -p "$SWL_SITE_PASSWORD" --timeout 30 --progress
grep -q '"type":"progress"' <<<"$stderr" || fail "no progress record: $stderr"
pin_row legacy_word_on_one_of_two_lines "$dev4" 0 "" \
  "printf '%s sha256//%s legacy\n%s sha256//%s\n' $dev4 $other_key $dev4 $key4 >pins"
pin_row legacy_with_a_wrong_pin "$dev4" 5 \
  "pinned key mismatch for $dev4: pinned sha256//$other_key, presented sha256//$key4" \
  "echo '$dev4 sha256//$other_key legacy' >pins"
pin_row legacy_word_of_another_device "$dev4" 1 "the device offers TLS 1.0" \
  "printf '%s sha256//%s\n%s sha256//%s legacy\n' $dev4 $key4 $dev5 $key5 >pins"
pin_row legacy_tls11_without_the_word "$dev5" 1 "TLS handshake with $dev5 failed: the device offers TLS 1.1" \
  "echo '$dev5 sha256//$key5' >pins"
pin_row legacy_tls11_with_the_word "$dev5" 0 "" "echo '$dev5 sha256//$key5 legacy' >pins"
pin_row weak_certificate_on_tls12_unpinned "$dev6" 5 "certificate of $dev6 not verified: SSL certificate problem" :
expect_no_log "it also speaks"
pin_row weak_certificate_on_tls12_pin_alone "$dev6" 0 "" "echo '$dev6 sha256//$key6' >pins"
pin_row old_protocol_good_chain_unpinned "$dev7" 1 \
  "TLS handshake with $dev7 failed: the device offers TLS 1.0, cipher ECDHE-ECDSA-AES256-SHA, signature ECDSA with SHA-1" :
expect_log "curl error 35"
pin_row legacy_line_without_a_pin_ignored "$dev4" 1 \
  "pins file @CFG@/swlink64/pins line 1 ignored: not ADDRESS sha256//BASE64 [legacy]" \
  "printf '%s legacy\n%s sha256//%s\n' $dev4 $dev4 $key4 >pins"
pin_row other_word_ignored "$dev4" 5 \
  "pins file @CFG@/swlink64/pins line 1 ignored: not ADDRESS sha256//BASE64 [legacy]" \
  "echo '$dev4 sha256//$key4 old' >pins"
clear_devices="1 2 3"

# Rows of the tool's trust commands: NAME TRUST SETUP -- ARGS..., then what
# its output must say. The certificate of device 2 names every device.
tool_row() {
  local before=$failures
  run_row "$@"
  expect_rc 0
}
tool_done() {
  [ "$failures" -gt "$1" ] || pass
}
n=$failures; tool_row show_untrusted ca root : -- trust show "$dev2"
for want in "subject: CN=$dev1" "issuer: CN=swl site $name untrusted CA" "valid: " \
  "alternative names: IP:$dev1, IP:$dev2, IP:$dev3" "key: sha256//$key" \
  "verifies: no: no trusted authority issued it (issuer CN=swl site $name untrusted CA)" "pinned: no"; do
  expect_out "$want"
done
[ "$(records 2)" = 0 ] || fail "show sent device 2 $(records 2) requests"
tool_done $n
n=$failures; tool_row show_trusted ca root : -- trust show "$dev1"
expect_out "verifies: yes"
expect_out "checked against: platform bundle"
tool_done $n
n=$failures; tool_row show_wrong_name ca root : -- trust show "$dev3"
expect_out "verifies: no: the certificate does not name $dev3 as an IP address; it names IP:$SWL_SITE_WRONGNAME_IP"
tool_done $n
n=$failures; tool_row show_without_the_ca no-ca root : -- trust show "$dev1"
expect_out "verifies: no: no trusted authority issued it"
tool_done $n
n=$failures; ca_var=$ca tool_row show_by_trust_file no-ca root : -- trust show "$dev1"
expect_out "checked against: trust file $ca (1 certificates)"
expect_out "verifies: yes"
tool_done $n
n=$failures; tool_row show_refused_trust_file no-ca root "cp '$ca' ca.pem; chmod 666 ca.pem" -- trust show "$dev1"
expect_out "trust file $cfg/swlink64/ca.pem ignored: writable by others than its owner"
expect_out "verifies: no"
tool_done $n

# What an old switch offers, and whether only the legacy setting reaches it.
clear_devices="4 5 6 7"
n=$failures; tool_row show_tls10_device ca root : -- trust show "$dev4"
for want in "protocol: TLSv1" "cipher: TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA" "key type: RSA, 1024 bits" \
  "signature: SHA1withRSA" "key: sha256//$key4" \
  "legacy: needed: the device speaks TLSv1 at most, with signatures of MD5+SHA-1 or SHA-1; only a pin with the legacy setting lets the library reach it"; do
  expect_out "$want"
done
[ "$(records 4)" = 0 ] || fail "show sent device 4 $(records 4) requests"
tool_done $n
n=$failures; tool_row show_tls11_device ca root : -- trust show "$dev5"
expect_out "protocol: TLSv1.1"
expect_out "legacy: needed: the device speaks TLSv1.1 at most"
tool_done $n
n=$failures; tool_row show_weak_certificate_on_tls12 ca root : -- trust show "$dev6"
expect_out "protocol: TLSv1.2"
expect_out "key type: RSA, 1024 bits"
expect_out "legacy: not needed"
tool_done $n
n=$failures; tool_row show_modern_device ca root : -- trust show "$dev1"
expect_out "key type: EC, 256 bits"
expect_out "signature: SHA256withECDSA"
expect_out "legacy: not needed"
tool_done $n
n=$failures; tool_row show_legacy_as_json ca root : -- trust show "$dev4" --json
expect_out "\"protocol\":\"TLSv1\""
expect_out "\"legacy_needed\":true,\"legacy_reason\":\"the device speaks TLSv1 at most"
tool_done $n
n=$failures; run_row pin_without_legacy_on_a_device_that_needs_it ca root : -- trust pin "$dev4" --yes
expect_rc 1
expect_out "trust pin $dev4: needs the legacy setting (the device speaks TLSv1 at most"
expect_out "pin it with --legacy, or better upgrade its firmware; nothing written"
[ ! -e "$cfg/swlink64/pins" ] || fail "a pins file was written without --legacy"
tool_done $n
n=$failures; tool_row pin_with_legacy ca root keep -- trust pin "$dev4" --yes --legacy
expect_out "pinned $dev4 sha256//$key4 legacy"
[ "$(cat "$cfg/swlink64/pins")" = "$dev4 sha256//$key4 legacy" ] || fail "pins file: $(cat "$cfg/swlink64/pins")"
[ "$(records 4)" = 0 ] || fail "pin sent device 4 $(records 4) requests"
tool_done $n
n=$failures; tool_row legacy_pinned_device_answers ca root keep -- info "$dev4" --timeout 5
tool_done $n
n=$failures; tool_row show_says_pinned_legacy ca root keep -- trust show "$dev4"
expect_out "pinned: yes, this key, legacy"
tool_done $n
n=$failures; tool_row list_shows_legacy ca root keep -- trust list
[ "$out" = "$dev4 sha256//$key4 legacy" ] || fail "list: $out"
tool_done $n
n=$failures; tool_row list_legacy_as_json ca root keep -- trust list --json
expect_out "{\"type\":\"pin\",\"schema\":1,\"device\":\"$dev4\",\"key\":\"sha256//$key4\",\"legacy\":true}"
tool_done $n
n=$failures; tool_row remove_legacy_pin ca root keep -- trust remove "$dev4"
[ ! -s "$cfg/swlink64/pins" ] || fail "pins file after remove: $(cat "$cfg/swlink64/pins")"
tool_done $n
n=$failures; tool_row legacy_not_needed_is_noted ca root : -- trust pin "$dev6" --yes --legacy
expect_out "the legacy setting is not needed for it; pinned with it as asked"
tool_done $n
clear_devices="1 2 3"

# Trust on first use: pin, use, list, remove, in one config folder.
n=$failures; run_row pin_needs_yes_off_a_terminal ca root : -- trust pin "$dev2"
expect_rc 2
[ ! -e "$cfg/swlink64/pins" ] || fail "a pins file was written without --yes"
tool_done $n
n=$failures; tool_row pin_with_yes ca root keep -- trust pin "$dev2" --yes
expect_out "pinned $dev2 sha256//$key"
[ "$(cat "$cfg/swlink64/pins")" = "$dev2 sha256//$key" ] || fail "pins file: $(cat "$cfg/swlink64/pins")"
[ "$(stat -c %a "$cfg/swlink64/pins")" = 600 ] || fail "pins file mode $(stat -c %a "$cfg/swlink64/pins")"
[ "$(records 2)" = 0 ] || fail "pin sent device 2 $(records 2) requests"
tool_done $n
n=$failures; tool_row pinned_device_answers ca root keep -- info "$dev2" --timeout 5
tool_done $n
n=$failures; tool_row show_says_pinned ca root keep -- trust show "$dev2"
expect_out "pinned: yes, this key"
tool_done $n
n=$failures; tool_row list_shows_the_pin ca root keep -- trust list
[ "$out" = "$dev2 sha256//$key" ] || fail "list: $out"
tool_done $n
n=$failures; tool_row remove_the_pin ca root keep -- trust remove "$dev2"
tool_done $n
n=$failures; run_row removed_pin_fails_again ca root keep -- info "$dev2" --timeout 5
expect_rc 5
expect_log "curl error 60"
tool_done $n
n=$failures; run_row remove_without_a_pin ca root keep -- trust remove "$dev2"
expect_rc 1
tool_done $n

# On a terminal (script(1) gives the tool one) pin asks first.
tty_row() { # name answer [pin arguments, default: device 2]
  row=$1 cfg="$tmp/$1"
  local args=${3:-$dev2}
  mkdir -p -m 700 "$cfg" "$cfg/swlink64"
  rc=0
  out=$(printf '%s\n' "$2" | "$site" exec --name "$name" -- env -u SWLINK64_CA_FILE XDG_CONFIG_HOME="$cfg" \
    SWLINK_LOG="$cfg/lib.log" script -qec "$swlink trust pin $args" /dev/null 2>&1) || rc=$?
}
n=$failures; tty_row pin_on_a_terminal_answered_no n
expect_rc 1
expect_out "Pin sha256//$key for $dev2? [y/N]"
[ ! -e "$cfg/swlink64/pins" ] || fail "a pins file was written after no"
tool_done $n
n=$failures; tty_row pin_on_a_terminal_answered_yes y
expect_rc 0
[ "$(cat "$cfg/swlink64/pins" 2>/dev/null)" = "$dev2 sha256//$key" ] || fail "no pin after yes: $out"
tool_done $n
n=$failures; tty_row legacy_pin_on_a_terminal_names_what_it_lowers y "$dev4 --legacy"
expect_rc 0
expect_out "Pin sha256//$key4 for $dev4 with the legacy setting, which lowers for this device alone: TLS 1.0 and 1.1,"
expect_out "OpenSSL security level 0 (SHA-1 and MD5+SHA-1 signatures, keys below 2048 bits) and servers without secure renegotiation? [y/N]"
[ "$(cat "$cfg/swlink64/pins" 2>/dev/null)" = "$dev4 sha256//$key4 legacy" ] || fail "no legacy pin after yes: $out"
tool_done $n
n=$failures; tool_row show_as_json ca root : -- trust show "$dev2" --json
expect_out "\"key\":\"sha256//$key\",\"verifies\":false,\"reason\":\"no trusted authority issued it"
tool_done $n

# Rows of the output conventions: NAME SETUP EXIT TYPES -- ARGS...: every
# stdout line is a JSON object with a "type", and the types in order are
# TYPES; nothing but the JSON goes to stdout, whatever the outcome.
json_row() {
  local before=$failures want=$3 types
  run_row "$1" ca root "$2" -- "${@:6}"
  expect_rc "$want"
  if ! types=$(jq -ej 'if type == "object" and (.type | type) == "string" then .type + " "
      else error("no type") end' <<<"$stdout" 2>&1); then
    fail "stdout is not JSON lines with a type: $stdout"
  elif [ "${types% }" != "$4" ]; then
    fail "types \"${types% }\", not \"$4\": $stdout"
  fi
  [ "$failures" -gt "$before" ] || pass
}
pins_of_2="echo '$dev2 sha256//$key' >pins"
json_row json_show "$pins_of_2" 0 certificate -- trust show "$dev2" --json
json_row json_before_the_command "$pins_of_2" 0 certificate -- --json trust show "$dev2"
json_row json_list "printf '%s sha256//%s\n%s sha256//%s\n' $dev2 $key $dev1 $other_key >pins" 0 "pin pin" \
  -- trust list --json
json_row json_list_before_the_command "$pins_of_2" 0 pin -- --json trust list
json_row json_pin "" 0 "certificate result" -- --json trust pin "$dev2" --yes
json_row json_remove "$pins_of_2" 0 result -- trust remove "$dev2" --json
json_row json_error_no_connection "" 4 error -- --json trust show "$dev1" --port 1 --timeout 2
json_row json_error_refused_pins "$pins_of_2; chmod 666 pins" 6 error -- trust list --json
json_row json_error_usage "" 2 error -- --json trust show "$dev1" --port 70000

# Rows of exit statuses and one-line errors: NAME SETUP EXIT TEXT -- ARGS...;
# TEXT must be on stderr, which holds that one line (and the help to try).
error_row() {
  local before=$failures
  run_row "$1" ca root "$2" -- "${@:6}"
  expect_rc "$3"
  grep -qF -- "$4" <<<"$stderr" || fail "no \"$4\" on stderr: $stderr"
  grep -q 'Exception\|^\s*at ' <<<"$stderr" && fail "a stack trace: $stderr"
  [ "$(grep -cv "^swlink: try '" <<<"$stderr")" = 1 ] || fail "not one line: $stderr"
  [ -z "$stdout" ] || fail "stdout: $stdout"
  [ "$failures" -gt "$before" ] || pass
}
error_row port_out_of_range : 2 "--port takes 1 to 65535" -- trust show "$dev1" --port 70000
error_row pin_port_out_of_range : 2 "--port takes 1 to 65535" -- trust pin "$dev1" --port 0 --yes
error_row device_not_an_address : 2 "not a dotted IPv4 address: 10.0.0.300" -- trust show 10.0.0.300
error_row no_connection : 4 "trust show $dev1: no certificate" -- trust show "$dev1" --port 1 --timeout 2
error_row old_protocol_points_to_trust_show : 1 \
  "info $dev7: the TLS handshake with $dev7 failed (curl error 35): a device that speaks only TLS 1.0 or 1.1, or signs with SHA-1, needs a pin with the legacy setting; see what it offers with \`swlink trust show $dev7\`" \
  -- info "$dev7" --timeout 5
error_row pin_refused_pins_file "$pins_of_2; chmod 666 pins" 6 \
  "swlink64/pins: writable by others than its owner" -- trust pin "$dev2" --yes
error_row list_refused_pins_file "$pins_of_2; chmod 666 pins" 6 "writable by others than its owner" -- trust list
error_row remove_refused_pins_file "$pins_of_2; chmod 666 pins" 6 "writable by others than its owner" \
  -- trust remove "$dev2"

# -q: notes go, the certificate and the verdict stay.
n=$failures; tool_row quiet_show_keeps_the_answer ca root "cp '$ca' ca.pem; chmod 666 ca.pem; $pins_of_2; chmod 666 pins" \
  -- trust show "$dev1" -q
! grep -q "ignored" <<<"$out" || fail "-q left the notes: $out"
expect_out "verifies: yes"
tool_done $n
n=$failures; tool_row notes_without_quiet ca root keep -- trust show "$dev1"
expect_out "trust file $cfg/swlink64/ca.pem ignored"
expect_out "pins file $cfg/swlink64/pins ignored"
grep -qF "ignored" <<<"$stderr" || fail "the notes are not on stderr: $stderr"
tool_done $n
n=$failures; tool_row quiet_pin ca root : -- -q trust pin "$dev2" --yes
[ -z "$out" ] || fail "-q pin said: $out"
[ "$(cat "$cfg/swlink64/pins")" = "$dev2 sha256//$key" ] || fail "pins file: $(cat "$cfg/swlink64/pins")"
tool_done $n

# Parallel runs on one pins file (Ansible forks on one site host): seven
# pins at once, then four removes at once, each a JVM of its own; every
# change stays, since each one reads and replaces the file under the lock.
row=parallel_pins_all_stay cfg="$tmp/$row"
mkdir -p "$cfg/swlink64" && chmod 700 "$cfg" "$cfg/swlink64"
in_site() {
  "$site" exec --name "$name" -- env -u SWLINK64_CA_FILE XDG_CONFIG_HOME="$cfg" \
    SWLINK_LOG="$cfg/lib.log" "$swlink" "$@"
}
n=$failures pids=()
for i in 1 2 3 4 5 6 7; do
  in_site -q trust pin "$(ip_of "$i")" --yes --legacy >"$cfg/pin-$i.out" 2>&1 & pids+=($!)
done
for i in "${!pids[@]}"; do wait "${pids[$i]}" || fail "pin $((i + 1)) failed: $(cat "$cfg/pin-$((i + 1)).out")"; done
got=$(awk '{ print $1 }' "$cfg/swlink64/pins" | sort | tr '\n' ' ')
want=$(for i in 1 2 3 4 5 6 7; do ip_of "$i"; done | sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "pins of \"$got\", not \"$want\""
[ "$(stat -c %a "$cfg/swlink64/pins.lock")" = 600 ] || fail "pins.lock mode $(stat -c %a "$cfg/swlink64/pins.lock")"
pids=()
for i in 1 3 5 7; do in_site trust remove "$(ip_of "$i")" >"$cfg/rm-$i.out" 2>&1 & pids+=($!); done
for p in "${pids[@]}"; do wait "$p" || fail "a remove failed: $(cat "$cfg"/rm-*.out)"; done
got=$(awk '{ print $1 }' "$cfg/swlink64/pins" | sort | tr '\n' ' ')
want=$(for i in 2 4 6; do ip_of "$i"; done | sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "after the removes, pins of \"$got\", not \"$want\""
tool_done $n

[ "$failures" = 0 ] || { echo "$failures failures" >&2; exit 1; }
