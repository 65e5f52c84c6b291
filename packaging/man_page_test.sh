#!/usr/bin/env bash
# The manual page renders without a single warning, through groff and through man.
#   man_page_test.sh <page>
set -euo pipefail
page=$1

warnings=$(groff -z -man -ww -t "$page" 2>&1)
if [[ -n $warnings ]]; then
  printf 'groff warns about %s:\n%s\n' "$page" "$warnings"
  exit 1
fi
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [[ -n $warnings ]]; then
    printf 'man warns about %s:\n%s\n' "$page" "$warnings"
    exit 1
  fi
fi

# Every usual section is there, in order.
expected='NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS FILES ENVIRONMENT EXIT STATUS EXAMPLES SECURITY'
got=$(sed -n 's/^\.SH  *"\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$page" | grep -v 'SEE ALSO' | paste -sd' ')
if [[ $got != "$expected" ]]; then
  printf 'sections: %s\nexpected: %s\n' "$got" "$expected"
  exit 1
fi
echo "manual page: renders without warnings"
