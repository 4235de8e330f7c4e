# What the command model cannot say, around the completion generated from it:
# file names for IMAGE, FILE and the password files, interface names for
# --iface, -v and -vv as flags, and DEVICE from the addresses that the last
# discover or sweep found (a file beside the log, written by the tool).

# The folder of the log, as the launcher chooses it; nothing is created.
_swlink_state_dir() {
  local d
  if [ -n "${SWLINK_LOG:-}" ]; then dirname -- "$SWLINK_LOG"; return; fi
  for d in ${XDG_STATE_HOME:+"$XDG_STATE_HOME/swlink"} ${HOME:+"$HOME/.local/state/swlink"} \
           ${XDG_RUNTIME_DIR:+"$XDG_RUNTIME_DIR/swlink"} "/tmp/swlink-$(id -u)"; do
    [ -d "$d" ] && { printf '%s\n' "$d"; return; }
  done
}

_swlink_files() {
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

_swlink() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --password-file|--new-password-file|--account-password-file) _swlink_files "$cur"; return ;;
    --iface)
      mapfile -t COMPREPLY < <(compgen -W "$(ls /sys/class/net 2>/dev/null)" -- "$cur"); return ;;
  esac
  # The words before the current one: the command, its subcommand, and the
  # positional arguments, without options and the values they take.
  local words=() i w skip=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    w=${COMP_WORDS[i]}
    if [ "$skip" = 1 ]; then skip=0; continue; fi
    case $w in
      --port|--mac|--iface|--timeout|-u|--user|-p|--password|--password-file|--new-password|--new-password-file|\
      --account|--account-password|--account-password-file|--attr1|--attr2|--ip|--netmask|--gateway|--dns1|--dns2|\
      --ipflag|--disc-port|--selector|--list|-t|-r|--retries) skip=1 ;;
      -*) ;;
      *) words+=("$w") ;;
    esac
  done
  local command=${words[0]:-} at=${#words[@]}
  case $command in account|config|arp|trust) command="$command ${words[1]:-}"; at=$((at - 1)) ;; esac
  if [[ $cur != -* ]] && [ "$at" -ge 1 ]; then
    case "$command:$at" in
      "firmware:2"|"config export:2"|"config import:2"|"config partial:2"|"logs:2")
        _swlink_files "$cur"; return ;;
      "info:1"|"verify:1"|"passwd:1"|"account add:1"|"account modify:1"|"account remove:1"|"network:1"|\
      "register:1"|"config export:1"|"config import:1"|"config partial:1"|"firmware:1"|"logs:1"|"arp set:1"|\
      "arp delete:1"|"locate:1"|"trust show:1"|"trust pin:1"|"trust remove:1")
        local dir known=""
        dir=$(_swlink_state_dir)
        [ -n "$dir" ] && [ -r "$dir/addresses" ] && known=$(head -c 1000000 "$dir/addresses")
        mapfile -t COMPREPLY < <(compgen -W "$known" -- "$cur")
        return ;;
    esac
  fi
  # -v and -vv take no value: the generated part is shown the words without them.
  local kept=() cword=$COMP_CWORD
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    case ${COMP_WORDS[i]} in
      -v|-vv|--verbose) [ "$i" -lt "$COMP_CWORD" ] && { cword=$((cword - 1)); continue; } ;;
    esac
    kept+=("${COMP_WORDS[i]}")
  done
  local COMP_WORDS=("${kept[@]}") COMP_CWORD=$cword
  _complete_swlink
}
complete -F _swlink -o default swlink
