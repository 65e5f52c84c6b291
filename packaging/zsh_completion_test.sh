#!/usr/bin/env bash
# Loads the zsh completion through compinit in an interactive zsh on a pseudo-terminal, presses
# Tab after partial command lines and checks the candidates offered, with a private HOME holding
# a few wallet files. Skips (77) when zsh is not installed.
#   zsh_completion_test.sh <completion file _xqt-wallet>
set -euo pipefail
file=$(realpath "$1")
command -v zsh >/dev/null || { echo "zsh is not installed: skipped"; exit 77; }
zsh -n "$file"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home
mkdir -p "$HOME/.xqt-wallet" "$tmp/fpath" "$tmp/cwd"
touch "$HOME/.xqt-wallet"/{alice.json,bob.json,.hidden.json,notes.txt,.json} "$tmp/cwd/file.json"
cp "$file" "$tmp/fpath/_xqt-wallet"
cd "$tmp/cwd"

commands='balance help list new show'
names='.hidden alice bob'
cases=(
  'xqt-wallet '                          "$commands"
  'xqt-wallet sh'                        'show'
  'xqt-wallet -'                         '--help --version -V -h'
  'xqt-wallet show '                     "$names"
  'xqt-wallet show --'                   '--help --show-seed'
  'xqt-wallet show --show-seed a'        'alice'
  'xqt-wallet show alice '               '--help --show-seed -h'
  'xqt-wallet balance -'                 '--help --rpc -h'
  'xqt-wallet balance --rpc '            ''
  'xqt-wallet balance --rpc http://h:1 ' "$names"
  'xqt-wallet balance --rpc=http://h:1 ' "$names"
  'xqt-wallet new '                      ''
  'xqt-wallet list -'                    '--help -h'
  'xqt-wallet help '                     "$commands"
)
lines=()
for ((i = 0; i < ${#cases[@]}; i += 2)); do lines+=("${cases[i]}"); done

# The driver records every candidate that reaches compadd, then a mark after each line, and
# PROMPT each time zsh's line editor starts reading a line. It types a line only once the
# editor reads: typed earlier, while zsh still runs the previous command or draws its prompt,
# the line would meet the terminal's own line editing, whose ^U erases it before zsh sees it.
out=$tmp/offered
zsh -f -s "$tmp/fpath" "$out" "${lines[@]}" <<'ZSH'
zmodload zsh/zpty
fpath_dir=$1 out=$2
shift 2
: >| $out
# Waits until zsh's line editor reads a line after the line $1 of the record.
wait_for_prompt_after() {
  local t
  for t in {1..1200}; do
    awk -v mark=$1 '$0 == mark { seen = 1 } seen && $0 == "PROMPT" { found = 1 }
      END { exit !found }' $out && return
    sleep 0.05
  done
  print -u2 "zsh did not answer after $1"; exit 1
}
zpty z zsh -f -i
zpty -w z "fpath=($fpath_dir \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z 'compadd() {
  (( ${@[(I)-[OAD]*]} )) && { builtin compadd "$@"; return }
  local -a hits; builtin compadd -O hits "$@"; (( $#hits )) && print -rl -- $hits >> '$out'
  builtin compadd "$@"
}'
zpty -w z "zle-line-init() { print -r -- PROMPT >> $out }; zle -N zle-line-init"
zpty -w z "print -r -- READY >> $out"
wait_for_prompt_after READY
integer i=0
for line in "$@"; do
  (( ++i ))
  zpty -w -n z "$line"$'\t\C-e\C-u'
  zpty -w z "print -r -- MARK$i >> $out"
  wait_for_prompt_after MARK$i
done
zpty -d z
ZSH

failures=0
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  n=$((i / 2 + 1))
  # The candidates between the previous mark (or READY) and this one.
  got=$(awk -v n="$n" '$0 == "MARK" n { exit } $0 == "PROMPT" { next } started { print } $0 == "MARK" (n - 1) || ($0 == "READY" && n == 1) { started = 1 }' "$out" |
    LC_ALL=C sort -u | paste -sd' ')
  expected=$(tr ' ' '\n' <<<"${cases[i + 1]}" | LC_ALL=C sort -u | paste -sd' ')
  if [[ $got != "$expected" ]]; then
    printf "FAIL: '%s'\n  expected: %s\n  got:      %s\n" "${cases[i]}" "$expected" "$got"
    failures=$((failures + 1))
  fi
done
((failures == 0)) || exit 1
echo "zsh completion: all cases pass"
