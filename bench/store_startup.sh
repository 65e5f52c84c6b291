#!/usr/bin/env bash
# Whole-process wall time of the wallet commands that touch only the wallet store, each against
# a peer measured in the same run:
#   `xqt-wallet show main`                  vs  a C++ hello world (same compiler and flags)
#   `xqt-wallet list` over 10,000 wallets   vs  `ls -f` on the same directory
# Prints the mean time per run of each and the ratios. Goals: show within 1.5x the hello world,
# list within 2x `ls -f`. Nothing here fails on a timing.
#
#   bench/store_startup.sh [runs]        (default 200 runs of each)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200}

cmake --preset release >/dev/null
cmake --build --preset release --target xqt-wallet >/dev/null
wallet=build/release/xqt-wallet/xqt-wallet

work=$(mktemp -d /tmp/xqt-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The hello world gets the compiler, standard and flags of the release build.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/release/CMakeCache.txt)
flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' build/release/CMakeCache.txt)
cat >"$work/hello.cpp" <<'CPP'
#include <iostream>
int main() { std::cout << "Hello, world!\n"; }
CPP
# shellcheck disable=SC2086
"$cxx" -std=c++23 $flags -Wall -Wextra -o "$work/hello" "$work/hello.cpp"

# A home with the wallet "main" (a phrase and its true address, so that show has nothing to warn
# of) for show, and a second home whose wallet directory holds 10,000 wallet files for list (list
# does not open them).
show_home=$work/show-home
mkdir -p "$show_home/.xqt-wallet"
printf '{\n  "name": "main",\n  "mnemonic": "%s",\n  "address": "%s"\n}' \
  "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about" \
  "xqt1c4t7ajrcmlv99w3l3qy8cne4puyu24fh4d09f8pu69pjpmpuauuqfwrqz7" \
  >"$show_home/.xqt-wallet/main.json"
list_home=$work/list-home
mkdir -p "$list_home/.xqt-wallet"
(cd "$list_home/.xqt-wallet" && seq -f 'wallet-%05g.json' 0 9999 | xargs touch)

[ -z "$(HOME=$show_home "$wallet" show main 2>&1 >/dev/null)" ]
[ "$(HOME=$list_home "$wallet" list | wc -l)" -eq 10001 ]

# Mean wall time of one run of the command, in microseconds.
mean_us() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}

hello=$(mean_us "$work/hello")
show=$(HOME=$show_home mean_us "$wallet" show main)
ls_f=$(mean_us ls -f "$list_home/.xqt-wallet")
list=$(HOME=$list_home mean_us "$wallet" list)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "runs of each:         $runs"
echo "hello world:          ${hello} us"
echo "xqt-wallet show main: ${show} us   ratio $(ratio "$show" "$hello") (goal <= 1.5)"
echo "ls -f (10,000):       ${ls_f} us"
echo "xqt-wallet list:      ${list} us   ratio $(ratio "$list" "$ls_f") (goal <= 2.0)"
