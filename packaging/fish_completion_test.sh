#!/usr/bin/env bash
# Loads the fish completion and asks fish what it offers for partial command lines, with a
# private HOME holding a few wallet files. Skips (77) when fish is not installed.
#   fish_completion_test.sh <completion script>
set -euo pipefail
script=$(realpath "$1")
command -v fish >/dev/null || { echo "fish is not installed: skipped"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home
mkdir -p "$HOME/.xqt-wallet" "$tmp/cwd"
touch "$HOME/.xqt-wallet"/{alice.json,bob.json,.hidden.json,notes.txt,.json} "$tmp/cwd/file.json"
cd "$tmp/cwd"

commands='balance help list new show'
# fish offers names that begin with a dot only once the word begins with one.
names='alice bob'
cases=(
  'xqt-wallet '                          "$commands"
  'xqt-wallet sh'                        'show'
  'xqt-wallet -'                         '--help --version -V -h'
  'xqt-wallet show '                     "$names"
  'xqt-wallet show --'                   '--help --show-seed'
  'xqt-wallet show --show-seed a'        'alice'
  'xqt-wallet show .'                    '.hidden'
  'xqt-wallet show alice '               ''
  'xqt-wallet balance -'                 '--help --rpc -h'
  'xqt-wallet balance --rpc '            ''
  'xqt-wallet balance --rpc http://h:1 ' "$names"
  'xqt-wallet balance --rpc=http://h:1 ' "$names"
  'xqt-wallet new '                      ''
  'xqt-wallet list -'                    '--help -h'
  'xqt-wallet help '                     "$commands"
  'xqt-wallet help show '                ''
)

# One fish run answers every line: each answer is the sorted candidates on one line.
program="source '$script'"
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  program+="; echo (complete -C '${cases[i]}' | string split -f1 \t | sort | string join ' ')"
done
mapfile -t answers < <(fish --no-config -c "$program")

failures=0
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  got=${answers[i / 2]-}
  if [[ $got != "${cases[i + 1]}" ]]; then
    printf "FAIL: '%s'\n  expected: %s\n  got:      %s\n" "${cases[i]}" "${cases[i + 1]}" "$got"
    failures=$((failures + 1))
  fi
done
((failures == 0)) || exit 1
echo "fish completion: all cases pass"
