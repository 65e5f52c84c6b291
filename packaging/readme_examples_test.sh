#!/usr/bin/env bash
# The README's examples of the command line's own texts are true: every "$ xqt-wallet ..."
# example whose command touches no wallet (help screens, the version line, usage errors) is
# run, and what the program prints must be the lines shown under it.
#   readme_examples_test.sh <README.md> <xqt-wallet binary>
set -euo pipefail
readme=$1 program=$2

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home NO_COLOR=1

# Splits the fenced blocks into examples: a file per "$ " line, holding the command line first
# and the lines shown under it after.
awk -v dir="$tmp" '
  /^```/ { fenced = !fenced; example = ""; next }
  fenced && /^\$ xqt-wallet( |$)/ { n++; example = dir "/example" n; print > example; next }
  fenced && example != "" { print >> example }
' "$readme"

checked=0 failures=0
for example in "$tmp"/example*; do
  [[ -e $example ]] || continue
  read -r -a words < <(head -1 "$example")
  args=("${words[@]:2}")
  # Commands on wallets print what depends on the machine; only the program's own texts count.
  case " ${args[*]-} " in
    *" --help "* | *" -h "*) ;;
    " new "* | " list "* | " show "* | " balance "*) continue ;;
  esac
  checked=$((checked + 1))
  expected=$(tail -n +2 "$example")
  got=$("$program" "${args[@]}" 2>&1) || true
  if [[ $got != "$expected" ]]; then
    printf 'FAIL: %s\n' "$(head -1 "$example")"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") || true
    failures=$((failures + 1))
  fi
done
((checked > 0)) || { echo "no example found in $readme"; exit 1; }
((failures == 0)) || exit 1
echo "README: $checked examples match the program"
