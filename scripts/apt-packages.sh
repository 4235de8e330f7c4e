# shellcheck shell=bash
# Sourced by the scripts that install Debian packages (install-deps.sh,
# windows-deps.sh). Several runs may use apt on one machine at once, so a
# dpkg lock held by another run is waited for, up to ten minutes, rather
# than failed on.

# Says a line on stderr through the sourcing script's own log() when it has
# one, so each script keeps its own prefix.
apt_say() {
  if declare -F log >/dev/null; then log "$*"; else echo "$*" >&2; fi
}

# install_missing [--update] PACKAGE...: installs with apt those of the
# packages that dpkg does not have installed, and nothing when all are; with
# --update the package lists are refreshed first. Without root it names the
# missing ones and fails. apt's own output goes to stdout.
install_missing() {
  local update=0 p
  if [ "${1:-}" = --update ]; then update=1; shift; fi
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [ "$(id -u)" -ne 0 ]; then
    apt_say "missing packages: ${missing[*]}; run this script as root (or install them) first"
    return 1
  fi
  apt_say "installing ${missing[*]}"
  local lock=(-o DPkg::Lock::Timeout=600)
  if ((update)); then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq "${lock[@]}"
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${lock[@]}" "${missing[@]}"
}
