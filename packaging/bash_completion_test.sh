#!/usr/bin/env bash
# Loads the bash completion in a non-interactive bash and checks what it offers for partial
# command lines, with a private HOME holding a few wallet files.
#   bash_completion_test.sh <completion script>
set -euo pipefail
script=$(realpath "$1")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home
wallets=$HOME/.xqt-wallet
mkdir -p "$wallets/sub.json" "$tmp/cwd"
touch "$wallets"/{alice.json,bob.json,"my wallet.json",.hidden.json,a.b.json}
touch "$wallets"/{notes.txt,x.JSON,.json,json}
# Files in the current directory must never be offered.
touch "$tmp/cwd"/{alice.json,README}
cd "$tmp/cwd"

# shellcheck source=/dev/null
source "$script"
complete -p xqt-wallet >/dev/null

failures=0
# check <line up to the cursor> <expected candidates, sorted, separated by "|"> [bash's word]
# Bash's current word is the last blank-separated one unless given.
check() {
  local line=$1 expected=$2
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  [[ $# -gt 2 ]] && COMP_WORDS[COMP_CWORD]=$3
  COMPREPLY=()
  _xqt_wallet xqt-wallet "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|')
  if [[ $got != "$expected" ]]; then
    printf 'FAIL: %q\n  expected: %s\n  got:      %s\n' "$line" "$expected" "$got"
    failures=$((failures + 1))
  fi
}

commands='balance|help|list|new|show'
names='.hidden|a.b|alice|bob|my\ wallet|sub'

check 'xqt-wallet ' "$commands"
check 'xqt-wallet s' 'show'
check 'xqt-wallet -' '--help|--version|-V|-h'
check 'xqt-wallet --v' '--version'
check 'xqt-wallet show ' "$names"
check 'xqt-wallet show a' 'a.b|alice'
check 'xqt-wallet show my' 'my\ wallet'
check 'xqt-wallet show my\ w' 'my\ wallet' 'my\ w'
check 'xqt-wallet show --' '--help|--show-seed'
check 'xqt-wallet show --show-seed -' '--help|-h'
check 'xqt-wallet show --show-seed b' 'bob'
check 'xqt-wallet show alice ' ''
check 'xqt-wallet show -- ' "$names"
check 'xqt-wallet balance ' "$names"
check 'xqt-wallet balance -' '--help|--rpc|-h'
check 'xqt-wallet balance --rpc ' ''
check 'xqt-wallet balance --rpc http://127.0.0.1:5001 b' 'bob'
check 'xqt-wallet balance --rpc=http://127.0.0.1:5001 ' "$names"
check 'xqt-wallet balance --rpc=http://127.0.0.1:5001 -' '--help|-h'
check 'xqt-wallet new ' ''
check 'xqt-wallet new -' '--help|-h'
check 'xqt-wallet list ' ''
check 'xqt-wallet list -' '--help|-h'
check 'xqt-wallet help ' "$commands"
check 'xqt-wallet help b' 'balance'
check 'xqt-wallet help show ' ''
check 'xqt-wallet help -' ''
check 'xqt-wallet -- ' ''
check 'xqt-wallet frobnicate ' ''

# A wallet name holding a colon: bash's own word starts after the colon.
COMP_LINE='xqt-wallet show a:'
COMP_POINT=${#COMP_LINE}
COMP_WORDS=(xqt-wallet show a :)
COMP_CWORD=3
touch "$wallets/a:b.json"
_xqt_wallet xqt-wallet : a
if [[ ${COMPREPLY[*]} != ':b' ]]; then
  echo "FAIL: colon in a name: got '${COMPREPLY[*]}', expected ':b'"
  failures=$((failures + 1))
fi

# No wallet directory: nothing to offer, and no error.
HOME=$tmp/empty-home check 'xqt-wallet show ' ''

((failures == 0)) || exit 1
echo "bash completion: all cases pass"
