#!/usr/bin/env bash
# Measures sim/site at scale: wall time of `up` for N devices pinned to a few
# cores, and each device process's resident memory (VmRSS), idle and after one
# verified handshake to every device. Tears the site down on any exit.
#   bench_site_up.sh [--devices N] [--cores C] [--devsim PATH] [--name NAME]
# Targets: 250 devices up in under 30 s on 2 cores; each device under 10 MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
site="$here/../../sim/site"
devices=250 cores=2 devsim=() name="swlb-site-$$"
while [ $# -gt 0 ]; do
  case "$1" in
    --devices) devices=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --devsim) devsim=(--devsim "$2"); shift 2 ;;
    --name) name=$2; shift 2 ;;
    *) echo "usage: $0 [--devices N] [--cores C] [--devsim PATH] [--name NAME]" >&2; exit 2 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "needs root" >&2; exit 2; }
state="/run/swl-site/$name"
trap '"$site" down --name "$name" >/dev/null 2>&1 || true; rm -f "$req"' EXIT
req=$(mktemp)
printf 'vorn_cmd\x4e\x52\x4f\x56\x08\x00\x00\x00\x10\x08\x01\x01\x00\x00\x00\x00' >"$req"

# The neighbour gc thresholds are one table for every namespace on this
# kernel, so they can only be checked here, not raised per namespace.
echo "kernel limits:"
sysctl -a -r 'gc_thresh[23]|netdev_max_backlog|max_user_instances|threads-max|pid_max' 2>/dev/null | sed 's/^/  /'
need=$((2 * devices + 64))
have=$(cat /proc/sys/net/ipv4/neigh/default/gc_thresh3)
[ "$have" -ge "$need" ] || echo "warning: gc_thresh3 $have is below the $need neighbour entries this site may hold"

last_cpu=$(( $(nproc) < cores ? $(nproc) - 1 : cores - 1 ))
cpus="0-$last_cpu"
start=$(date +%s.%N)
taskset -c "$cpus" "$site" up --name "$name" --devices "$devices" "${devsim[@]}" --timings
end=$(date +%s.%N)
up_s=$(python3 -c "print($end - $start)")

rss_summary() { # prints min, median, max and total VmRSS (KiB) of the site's devices
  local pid
  while read -r pid _; do
    awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true
  done <"$state/pids" | sort -n | awk '{ v[NR] = $1; t += $1 }
    END { if (NR == 0) { print "no processes"; exit }
          printf "min %d, median %d, max %d KiB over %d processes (total %.1f MiB)\n",
                 v[1], v[int((NR + 1) / 2)], v[NR], NR, t / 1024 }'
}

idle=$(rss_summary)
threads=$(awk '{print $1}' "$state/pids" | head -1 | xargs -I{} awk '/^Threads:/ { print $2 }' /proc/{}/status)

cpu_ticks() { # total user+system clock ticks of the site's devices
  local pid
  while read -r pid _; do
    awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat" 2>/dev/null || true
  done <"$state/pids" | awk '{ t += $1 } END { print t + 0 }'
}
t0=$(cpu_ticks); sleep 5; t1=$(cpu_ticks)
idle_cpu=$(python3 -c "print(f'{($t1 - $t0) / $(getconf CLK_TCK) / 5 * 100:.1f}')")
urls=()
while IFS=$'\t' read -r index _ ip _; do
  [ "${index:0:1}" = "#" ] && continue
  urls+=("https://$ip:443/vorn_cmd/vorn_cmd")
done <"$state/devices.tsv"
hs_start=$(date +%s.%N)
# Only the test CA: curl would otherwise parse the whole system bundle again
# for every transfer, and that, not the devices, would be timed.
"$site" exec --name "$name" -- curl -sS --no-progress-meter -Z --parallel-max 16 --max-time 20 \
  --cacert "$state/ca/ca.pem" --data-binary @"$req" "${urls[@]}" >/dev/null
hs_end=$(date +%s.%N)
busy=$(rss_summary)
down_start=$(date +%s.%N)
"$site" down --name "$name" >/dev/null
down_end=$(date +%s.%N)
trap 'rm -f "$req"' EXIT

python3 - "$devices" "$cores" "$up_s" "$(python3 -c "print($hs_end - $hs_start)")" \
  "$(python3 -c "print($down_end - $down_start)")" "$idle" "$busy" "$threads" "$idle_cpu" <<'PY'
import sys
n, cores, up, hs, down, idle, busy, threads, idle_cpu = sys.argv[1:]
print(f"up of {n} devices on {cores} cores: {float(up):.1f} s (target under 30 s)")
print(f"one verified handshake to each device: {float(hs):.1f} s")
print(f"down: {float(down):.1f} s")
print(f"device VmRSS idle: {idle} (target each under 10240 KiB)")
print(f"device VmRSS after one handshake each: {busy}")
print(f"threads per device: {threads}; all devices idle: {idle_cpu}% of one core")
PY
