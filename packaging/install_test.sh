#!/usr/bin/env bash
# Installs the build tree into a staging directory (DESTDIR) and checks what lands where: the
# program runs, man finds and renders the page, and each shell finds its completion in the
# place it looks for one.
#   install_test.sh <build directory>
set -euo pipefail
build=$1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >/dev/null
usr=$tmp/stage/usr

failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

expected='bin/xqt-wallet
share/bash-completion/completions/xqt-wallet
share/doc/xqt-wallet/README.md
share/doc/xqt-wallet/changelog.gz
share/doc/xqt-wallet/copyright
share/fish/vendor_completions.d/xqt-wallet.fish
share/lintian/overrides/xqt-wallet
share/man/man1/xqt-wallet.1.gz
share/zsh/vendor-completions/_xqt-wallet'
got=$(cd "$usr" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[[ $got == "$expected" ]] || fail "installed files:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
[[ -x $usr/bin/xqt-wallet ]] || fail "the program is not executable"

version=$("$usr/bin/xqt-wallet" --version) || fail "xqt-wallet --version failed"
[[ $version == 'xqt-wallet 0.1.0' ]] || fail "xqt-wallet --version printed '$version'"

# man finds the page by name on a manual path and renders it without warnings.
page=$(MANPATH=$usr/share/man man -w xqt-wallet 2>&1) || fail "man -w: $page"
warnings=$(MANPATH=$usr/share/man MANWIDTH=80 man --warnings xqt-wallet 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "man warns: $warnings"

# bash-completion loads the completion on demand from the data directories.
loader=/usr/share/bash-completion/bash_completion
if [[ -r $loader ]]; then
  XDG_DATA_DIRS=$usr/share bash --norc --noprofile -c \
    "source $loader; __load_completion xqt-wallet && complete -p xqt-wallet" >/dev/null ||
    fail "bash-completion does not find the installed completion"
fi
# compinit registers the function found on the vendor completion path.
if command -v zsh >/dev/null; then
  registered=$(HOME=$tmp zsh -f -c "fpath=($usr/share/zsh/vendor-completions \$fpath);
    autoload -U compinit; compinit -u -D; print -r -- \${_comps[xqt-wallet]}")
  [[ $registered == _xqt-wallet ]] || fail "zsh registers '$registered' for xqt-wallet"
fi
# fish finds vendor completions through the data directories, for a command on its PATH.
if command -v fish >/dev/null; then
  offered=$(HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_DIRS=$usr/share PATH=$usr/bin:$PATH \
    fish -c "complete -C 'xqt-wallet sh'")
  [[ $offered == show* ]] || fail "fish offers '$offered' for 'xqt-wallet sh'"
fi

((failures == 0)) || exit 1
echo "install: all files in place"
