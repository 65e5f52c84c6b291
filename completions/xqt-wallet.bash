# bash completion for xqt-wallet                                  -*- shell-script -*-
#
# Completes the subcommands, their options and, for `show` and `balance`, the names of the
# wallets stored in the wallet directory (~/.xqt-wallet/<name>.json). Needs nothing but bash;
# bash-completion loads it on demand from share/bash-completion/completions/xqt-wallet.

# Prints the wallet names, one per line, each quoted for the shell.
_xqt_wallet_names() {
  local home=${HOME-}
  if [[ -z $home ]]; then
    home=$(getent passwd "$(id -u)" 2>/dev/null | cut -d: -f6)
  fi
  [[ -n $home ]] || return 0
  local dir
  if [[ $home == */ ]]; then dir=${home}.xqt-wallet; else dir=$home/.xqt-wallet; fi

  local restore f stem
  restore=$(shopt -p nullglob dotglob) || true
  shopt -s nullglob dotglob
  local -a files=("$dir"/*.json)
  eval "$restore"
  for f in "${files[@]}"; do
    stem=${f##*/}
    stem=${stem%.json}
    # ".json" has no stem; "." and ".." can never name a wallet.
    [[ -z $stem || $stem == . || $stem == .. ]] && continue
    printf '%q\n' "$stem"
  done
}

_xqt_wallet() {
  # Words are taken from the line itself, split at white space only, so that values such as
  # --rpc=http://host:port stay whole whatever COMP_WORDBREAKS holds.
  local line=${COMP_LINE:0:COMP_POINT}
  local -a raw words=()
  read -r -a raw <<<"$line"
  local w joined=""
  for w in "${raw[@]}"; do
    # A word ending in an odd number of backslashes continues after an escaped blank.
    if [[ -n $joined ]]; then joined+=" $w"; else joined=$w; fi
    local tail=${w##*[!\\]}
    [[ $w == *\\ && $(( ${#tail} % 2 )) == 1 ]] && continue
    words+=("$joined")
    joined=""
  done
  local cur=""
  if [[ -n $joined ]]; then
    cur=$joined
    [[ $line == *[[:space:]] ]] && cur+=" "
  elif [[ $line != *[[:space:]] && ${#words[@]} -gt 0 ]]; then
    cur=${words[-1]}
    unset 'words[-1]'
  fi

  local cmd="" ended=0 want_value=0 positionals=0 i
  local -a seen=()
  for ((i = 1; i < ${#words[@]}; i++)); do
    w=${words[i]}
    if ((want_value)); then
      want_value=0
    elif ((!ended)) && [[ $w == -- ]]; then
      ended=1
    elif ((!ended)) && [[ $cmd != help && $w == -?* ]]; then
      seen+=("${w%%=*}")
      [[ $cmd == balance && $w == --rpc ]] && want_value=1
    elif [[ -z $cmd ]]; then
      ((ended)) && return 0 # after "--" the root takes no command
      cmd=$w
    else
      ((++positionals))
    fi
  done

  local -a candidates=()
  if ((want_value)) || [[ $cur == --rpc=* ]]; then
    : # the node's base URL is the user's to type
  elif [[ -z $cmd || $cmd == help ]]; then
    if [[ $cmd == help ]]; then
      ((positionals == 0)) && candidates=(new list show balance help)
    elif ((!ended)) && [[ $cur == -* ]]; then
      candidates=(-h --help -V --version)
    elif ((!ended)); then
      candidates=(new list show balance help)
    fi
  elif ((!ended)) && [[ $cur == -* ]]; then
    case $cmd in
      new | list) candidates=(-h --help) ;;
      show) candidates=(--show-seed -h --help) ;;
      balance) candidates=(--rpc -h --help) ;;
    esac
  elif [[ $cmd == show || $cmd == balance ]] && ((positionals == 0)); then
    mapfile -t candidates < <(_xqt_wallet_names)
  fi

  # Bash replaces only its own current word, which stops at characters such as ":" or "=";
  # the part of our word before it is taken off every candidate.
  local theirs=${COMP_WORDS[COMP_CWORD]-}
  local before=""
  [[ $cur != "$theirs" && $cur == *"$theirs" ]] && before=${cur%"$theirs"}

  COMPREPLY=()
  local c s
  for c in "${candidates[@]}"; do
    [[ $c == "$cur"* ]] || continue
    for s in "${seen[@]}"; do [[ $c == "$s" ]] && continue 2; done
    COMPREPLY+=("${c#"$before"}")
  done
}

complete -F _xqt_wallet xqt-wallet
