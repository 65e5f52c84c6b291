#!/usr/bin/env bash
# The README's examples are true. Its "$ xqt-wallet ..." examples are replayed in their order
# in a private, empty HOME, and what the program prints must be the lines shown under each:
# help screens, usage errors, and the wallet commands with their reports. The README's home
# directory, example address and example phrase stand for the real ones, which the first `new`
# makes; the wallet file must then be the README's wallet file. `balance` examples, which need
# a node, are not replayed.
#   readme_examples_test.sh <README.md> <xqt-wallet binary>
set -euo pipefail
readme=$(realpath "$1") program=$(realpath "$2")
readme_home=/home/alice

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home NO_COLOR=1
mkdir -p "$HOME"
cd "$tmp"

# One file per example: its "$ " line first, then the lines shown under it.
awk -v dir="$tmp" '
  /^```/ { fenced = !fenced; json = fenced && /^```json/; example = ""; next }
  fenced && json { print > (dir "/wallet-file"); next }
  fenced && /^\$ xqt-wallet( |$)/ { n++; example = sprintf("%s/example%03d", dir, n); print > example; next }
  fenced && example != "" { print >> example }
' "$readme"

# Example address and phrase: those of the README's first `new`; real ones: those it makes.
example_address="" example_phrase="" address="" phrase=""
new_wallet_fields() { # <output of new> -> address, then phrase
  sed -n -e 's/^Address: //p' -e '/^IMPORTANT: /{n;p;}' <<<"$1"
}
as_run() { # <expected text> -> the same with the real home, address and phrase
  local text=${1//$readme_home/$HOME}
  [[ -n $address ]] && text=${text//$example_address/$address}
  [[ -n $phrase ]] && text=${text//$example_phrase/$phrase}
  printf '%s' "$text"
}

checked=0 failures=0
for example in "$tmp"/example*; do
  [[ -e $example ]] || continue
  read -r -a words < <(head -1 "$example")
  args=("${words[@]:2}")
  case " ${args[*]-} " in
    *" --help "* | *" -h "*) ;;
    " balance "*) continue ;;
  esac
  expected=$(tail -n +2 "$example")
  got=$("$program" "${args[@]}" 2>&1) || true
  if [[ ${args[0]-} == new && -z $address && $got == Created* ]]; then
    mapfile -t fields < <(new_wallet_fields "$expected")
    example_address=${fields[0]-} example_phrase=${fields[1]-}
    mapfile -t fields < <(new_wallet_fields "$got")
    address=${fields[0]-} phrase=${fields[1]-}
  fi
  checked=$((checked + 1))
  expected=$(as_run "$expected")
  if [[ $got != "$expected" ]]; then
    printf 'FAIL: %s\n' "$(head -1 "$example")"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") || true
    failures=$((failures + 1))
  fi
done
((checked > 0)) || { echo "no example found in $readme"; exit 1; }

# The wallet file shown is the one `new main` wrote, byte for byte (no final line feed).
if [[ -n $address && -f $tmp/wallet-file ]]; then
  checked=$((checked + 1))
  expected=$(as_run "$(cat "$tmp/wallet-file")")
  if ! cmp -s <(printf '%s' "$expected") "$HOME/.xqt-wallet/main.json"; then
    echo "FAIL: the wallet file differs from the README's"
    diff <(printf '%s\n' "$expected") <(cat "$HOME/.xqt-wallet/main.json"; echo) || true
    failures=$((failures + 1))
  fi
fi
((failures == 0)) || exit 1
echo "README: $checked examples match the program"
