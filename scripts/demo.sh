#!/usr/bin/env bash
# The whole-site demo: brings up a simulated site of 20 devices in network
# namespaces, then, from the site's host namespace, runs what a host does with
# the library through the swlink tool: broadcast discovery, a sweep over the
# site's range, one device's information text, a password change and a
# verify with the new password, a configuration export and a firmware upgrade
# with its progress bar. Prints a summary and tears the site down, also when
# interrupted.
#
#   sudo scripts/demo.sh [--build DIR] [--name NAME] [--devices N] [--no-build]
#
# Needs root (network namespaces); exits 77 without it. Exit status 0 when
# every step did what it should, 1 otherwise.
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "$0")")/.." && pwd)
build=$root/build
name=swl-demo
devices=20
do_build=1

usage() { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(readlink -f "$2"); shift 2 ;;
    --name) name=$2; shift 2 ;;
    --devices) devices=$2; shift 2 ;;
    --no-build) do_build=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "demo.sh: unknown argument $1" >&2; usage >&2; exit 2 ;;
  esac
done
if [ "$devices" -lt 3 ] 2>/dev/null || ! [ "$devices" -le 250 ] 2>/dev/null; then
  echo "demo.sh: --devices takes 3 to 250" >&2; exit 2
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "demo.sh: this demo needs root." >&2
  echo "  Its $devices simulated devices live in network namespaces (ip netns, veth, a bridge)," >&2
  echo "  which only root can create; nothing touches this machine's own network." >&2
  echo "  Run: sudo $0" >&2
  exit 77
fi

site=$root/sim/site
swlink=$build/swlink
devsim=$build/sim/devsim/vorn-devsim
tmp=$(mktemp -d /tmp/swl-demo.XXXXXX)
site_started=0
started=$(date +%s.%N)

# Always runs, on success, failure or interrupt: the site goes away whole.
cleanup() {
  local rc=$? said="" down_rc=0
  trap - EXIT INT TERM HUP
  # The output may be a pipe that is gone (`demo.sh | head`): the clean-up still runs whole.
  trap '' PIPE
  if [ "$site_started" = 1 ]; then
    "$site" down --name "$name" >/dev/null 2>&1 || down_rc=$?
    said="site $name torn down"
  fi
  # A failed run keeps the library's log, which the failure messages point to.
  if [ "$rc" -ne 0 ] && [ -s "$tmp/swlink.log" ]; then
    mv "$tmp/swlink.log" "/tmp/swl-demo-$name.log" 2>/dev/null &&
      echo "demo.sh: the library's diagnostic lines are kept in /tmp/swl-demo-$name.log" >&2 || true
  fi
  rm -rf "$tmp"
  if [ "$down_rc" -ne 0 ]; then
    echo "demo.sh: tearing down site $name failed; run: sudo $site down --name $name" >&2 || true
    rc=1
  elif [ -n "$said" ]; then
    echo "$said" || true
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'echo; echo "demo.sh: interrupted" >&2; exit 130' INT
trap 'echo "demo.sh: terminated" >&2; exit 143' TERM
trap 'exit 129' HUP

bold() { if [ -t 1 ]; then printf '\033[1m%s\033[0m\n' "$*"; else printf '%s\n' "$*"; fi; }
step_no=0
since() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.1f}')" "$started" "$(date +%s.%N)"; }
step() { step_no=$((step_no + 1)); echo; bold "==> $step_no. $* [$(since) s]"; }
failures=()
check() { # check WHAT CONDITION-COMMAND...
  local what=$1; shift
  if "$@"; then return 0; fi
  failures+=("$what")
  echo "demo.sh: FAILED: $what" >&2
  return 1
}

if [ "$do_build" = 1 ]; then
  step "install what the build and the site need, then build the library, the swlink tool and the device simulator in $build"
  bash "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DSWL_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target swlink vorn-devsim >/dev/null
fi
for f in "$swlink" "$devsim"; do
  [ -x "$f" ] || { echo "demo.sh: $f is missing; build first (or drop --no-build)" >&2; exit 1; }
done

# The firmware target uploads slowly and takes a while to save, so the
# progress bar has something to show.
fw_index=2
step "bring up site $name: $devices simulated devices"
site_started=1
"$site" up --name "$name" --devices "$devices" --devsim "$devsim" \
  --fault-device "$fw_index:firmware:slow-read=1000000" --fault-device "$fw_index:firmware:delay=2500"
# shellcheck disable=SC1091
. "/run/swl-site/$name/site.env"
export SWLINK_LOG=$tmp/swlink.log

# swlink in the site's host namespace, which trusts the site's test CA.
sw() { "$site" exec --name "$name" -- "$swlink" "$@"; }
device_field() { # device_field INDEX COLUMN (from the site's devices.tsv)
  awk -F'\t' -v i="$1" -v c="$2" 'NR == 1 { for (k = 1; k <= NF; k++) { h = $k; sub(/^#/, "", h); col[h] = k } next }
    $1 == i { print $col[c] }' "$SWL_SITE_DEVICES_TSV"
}
table_rows() { awk 'NR > 1 && $1 ~ /^[0-9.]+$/' "$1" | wc -l; }
mac_from_table() { awk -v ip="$2" '$1 == ip { print $2; exit }' "$1"; }
device_state() { # device_state INDEX PYTHON-EXPRESSION-ON-s
  "$site" ctl --name "$name" --device "$1" -- state | python3 -c "import json, sys
s = json.loads(sys.stdin.readline())
print($2)"
}

step "discover: one broadcast probe from every interface of the host namespace"
sw discover --port "$SWL_SITE_DISC_PORT" | tee "$tmp/discover.txt" || true
found_bcast=$(table_rows "$tmp/discover.txt")
check "discover found $found_bcast of $devices devices" [ "$found_bcast" -eq "$devices" ] || true

first=$(device_field 1 ip)
last=$(device_field "$devices" ip)
# Just the devices' range: an address where nothing answers keeps the sweep
# going for five tries of six seconds each.
sweep_end=$last
step "sweep $first - $sweep_end: ping every address, then ask each that answers for its information text"
sw sweep "$first" "$sweep_end" --port "$SWL_SITE_PORT" | tee "$tmp/sweep.txt" || true
found_sweep=$(table_rows "$tmp/sweep.txt")
check "sweep found $found_sweep of $devices devices" [ "$found_sweep" -eq "$devices" ] || true

ip1=$first
mac1=$(mac_from_table "$tmp/discover.txt" "$ip1")
mac1=${mac1:-$(device_field 1 mac12)}
step "info $ip1: the device's information text"
info_rc=0
sw info "$ip1" --port "$SWL_SITE_PORT" --mac "$mac1" | tee "$tmp/info.txt" || info_rc=$?
check "info on $ip1" [ "$info_rc" -eq 0 ] || true

ip3=$(device_field 3 ip)
mac3=$(mac_from_table "$tmp/discover.txt" "$ip3")
mac3=${mac3:-$(device_field 3 mac12)}
new_password=demo-$RANDOM-pass
# Passwords travel in private files, never on a command line where ps shows them.
pw_dir=$(mktemp -d "$tmp/pw.XXXXXX")
(umask 077; printf '%s\n' "$SWL_SITE_PASSWORD" >"$pw_dir/site")
(umask 077; printf '%s\n' "$new_password" >"$pw_dir/new")
login=(-u "$SWL_SITE_USER" --password-file "$pw_dir/site")
step "passwd $ip3: change the password of $SWL_SITE_USER, then verify the new one and the old one"
passwd_rc=0; verify_rc=0
sw passwd "$ip3" --port "$SWL_SITE_PORT" --mac "$mac3" "${login[@]}" --new-password-file "$pw_dir/new" || passwd_rc=$?
sw verify "$ip3" --port "$SWL_SITE_PORT" --mac "$mac3" -u "$SWL_SITE_USER" --password-file "$pw_dir/new" || verify_rc=$?
old_rc=0
sw verify "$ip3" --port "$SWL_SITE_PORT" --mac "$mac3" "${login[@]}" || old_rc=$?
echo "verify with the old password: exit $old_rc"
check "passwd on $ip3" [ "$passwd_rc" -eq 0 ] || true
check "verify with the new password on $ip3" [ "$verify_rc" -eq 0 ] || true
check "verify with the old password refused (exit 3) on $ip3" [ "$old_rc" -eq 3 ] || true

step "config export $ip1: save the device's configuration"
export_rc=0
sw config export "$ip1" "$tmp/$ip1.cfg" --port "$SWL_SITE_PORT" --mac "$mac1" "${login[@]}" || export_rc=$?
export_size=0; export_match=no
if [ "$export_rc" -eq 0 ] && [ -f "$tmp/$ip1.cfg" ]; then
  export_size=$(stat -c %s "$tmp/$ip1.cfg")
  [ "$(sha256sum <"$tmp/$ip1.cfg" | cut -d' ' -f1)" = "$(device_state 1 's["config"]["sha256"]')" ] && export_match=yes
  echo "--- $tmp/$ip1.cfg ($export_size bytes):"; head -n 8 "$tmp/$ip1.cfg"
fi
check "config export from $ip1" [ "$export_rc" -eq 0 ] || true
check "exported configuration matches the device's" [ "$export_match" = yes ] || true

ipf=$(device_field "$fw_index" ip)
macf=$(mac_from_table "$tmp/discover.txt" "$ipf")
macf=${macf:-$(device_field "$fw_index" mac12)}
image=$tmp/firmware.bin
head -c 6000000 /dev/urandom >"$image"
image_size=$(stat -c %s "$image")
step "firmware $ipf: stream a $image_size-byte image, with its progress (bytes, rate, time left) on stderr"
fw_rc=0
if [ -t 2 ]; then
  sw firmware "$ipf" "$image" --port "$SWL_SITE_PORT" --mac "$macf" "${login[@]}" || fw_rc=$?
  progress_lines=shown
else
  # Progress goes to stderr; off a terminal it is written only with --progress.
  sw firmware "$ipf" "$image" --port "$SWL_SITE_PORT" --mac "$macf" "${login[@]}" --progress \
    2> >(tee "$tmp/firmware.txt" >&2) || fw_rc=$?
  progress_lines=$(grep -c '% .* of ' "$tmp/firmware.txt" || true)
fi
fw_match=no
[ "$fw_rc" -eq 0 ] && [ "$(device_state "$fw_index" '(s.get("firmware") or {}).get("sha256")')" = \
  "$(sha256sum <"$image" | cut -d' ' -f1)" ] && fw_match=yes
check "firmware upgrade of $ipf" [ "$fw_rc" -eq 0 ] || true
check "the device holds the image that was sent" [ "$fw_match" = yes ] || true
if [ "$progress_lines" != shown ]; then
  check "progress lines of the upgrade" [ "$progress_lines" -gt 0 ] || true
fi

took=$(since)
result() { [ "$1" -eq 0 ] && echo ok || echo "failed ($1)"; }
echo
bold "==> summary: site $name, $devices devices on $SWL_SITE_SUBNET, $took s"
printf '  %-9s %s\n' \
  discover "$found_bcast of $devices devices answered the broadcast probe" \
  sweep "$found_sweep of $devices devices answered in $first - $sweep_end" \
  info "$ip1: $(result "$info_rc"), $(grep -m1 '^Model' "$tmp/info.txt" 2>/dev/null || echo 'no text')" \
  passwd "$ip3: $(result "$passwd_rc"); verify with the new password $(result "$verify_rc"), the old one exits $old_rc" \
  export "$ip1: $(result "$export_rc"), $export_size bytes, matches the device's configuration: $export_match" \
  firmware "$ipf: $(result "$fw_rc"), $image_size bytes, progress $progress_lines, the device holds the same image: $fw_match"
echo "  the library's diagnostic lines: $(wc -l <"$SWLINK_LOG") lines in the log (shown with swlink -v)"
if [ ${#failures[@]} -gt 0 ]; then
  echo "  ${#failures[@]} step(s) did not do what they should:"
  printf '    - %s\n' "${failures[@]}"
  exit 1
fi
echo "  every step did what it should"
