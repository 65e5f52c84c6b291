#!/usr/bin/env bash
# Checks the program's Debian package that scripts/package made: its fields, its contents with
# their owners and modes, its changelog's version, that its Depends line names the package of
# every shared library the program names as needed, and that the program is stripped, with its
# symbols in the dbgsym package.
#   deb_test.sh <package directory> <version>
set -euo pipefail
dir=$1 version=$2
arch=$(dpkg --print-architecture)
deb=$dir/xqt-wallet_${version}_$arch.deb
[[ -f $deb ]] || { echo "no $deb"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT

failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == xqt-wallet ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Section) == utils ]] || fail "Section: $(field Section)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Description) == "Xquat (XQT) simple CLI wallet"* ]] || fail "Description: $(field Description)"

# Regular files, with their modes and owners; directories only as root-owned 0755.
expected='-rw-r--r-- root/root ./usr/share/bash-completion/completions/xqt-wallet
-rw-r--r-- root/root ./usr/share/doc/xqt-wallet/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/xqt-wallet/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/xqt-wallet/copyright
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/xqt-wallet.fish
-rw-r--r-- root/root ./usr/share/lintian/overrides/xqt-wallet
-rw-r--r-- root/root ./usr/share/man/man1/xqt-wallet.1.gz
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_xqt-wallet
-rwxr-xr-x root/root ./usr/bin/xqt-wallet'
listing=$(dpkg-deb --contents "$deb")
got=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' <<<"$listing" | LC_ALL=C sort)
[[ $got == "$expected" ]] || fail "files:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
odd_dirs=$(awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")' <<<"$listing")
[[ -z $odd_dirs ]] || fail "directories: $odd_dirs"

# Depends covers the package of every library the packaged program needs, and nothing for
# building (no -dev package).
depends=$(field Depends)
[[ $depends != *-dev* ]] || fail "Depends names a development package: $depends"
dpkg-deb --extract "$deb" "$tmp/root"
program=$tmp/root/usr/bin/xqt-wallet
# The changelog parses, and its latest entry is this version.
zcat "$tmp/root/usr/share/doc/xqt-wallet/changelog.gz" >"$tmp/changelog"
latest=$(dpkg-parsechangelog --file "$tmp/changelog" --show-field Version) ||
  fail "the changelog does not parse"
[[ $latest == "$version" ]] || fail "the changelog's latest entry is $latest, not $version"
# The libraries the program itself names (its NEEDED entries: not those they need in turn,
# which their own packages depend on), found in the package architecture's library folders.
mapfile -t needed < <(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }')
((${#needed[@]} > 0)) || fail "the packaged program names no shared library"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH -a "$(field Architecture)" 2>/dev/null)
for soname in "${needed[@]}"; do
  owner=
  for path in {/usr,}/lib/"$multiarch/$soname"; do
    [[ -e $path ]] || continue
    owner=$(dpkg-query --search "$path" 2>/dev/null ||
      dpkg-query --search "$(realpath "$path")" 2>/dev/null) && break
  done
  [[ -n $owner ]] || { fail "no package holds $soname in /usr/lib/$multiarch"; continue; }
  owner=${owner%%:*}
  [[ ", $depends" == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
    fail "$soname comes from $owner, which Depends does not name: $depends"
done
readelf --sections "$program" | grep -q '\.symtab' && fail "the packaged program is not stripped"
# Its symbols are in the dbgsym package, found by the program's build ID.
build_id=$(readelf --notes "$program" | awk '/Build ID:/ { print $3 }')
dbgsym=$dir/xqt-wallet-dbgsym_${version}_$arch.deb
if [[ -z $build_id ]]; then
  fail "the packaged program has no build ID"
elif [[ ! -f $dbgsym ]]; then
  fail "no $dbgsym"
else
  debug_file=./usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug
  dpkg-deb --contents "$dbgsym" | awk '{ print $6 }' | grep -qxF -- "$debug_file" ||
    fail "$(basename "$dbgsym") holds no $debug_file"
fi

((failures == 0)) || exit 1
echo "deb: $(basename "$deb"), Depends: $depends"
