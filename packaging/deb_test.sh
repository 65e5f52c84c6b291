#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks its contents, their owners and
# modes, its changelog's version, and that its Depends line names the package of every shared
# library the program names as needed. Skips (77) without dpkg-shlibdeps (package dpkg-dev).
#   deb_test.sh <build directory> <version>
set -euo pipefail
build=$1 version=$2
command -v dpkg-shlibdeps >/dev/null || { echo "dpkg-shlibdeps is missing: skipped"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# gzip rather than xz keeps the test quick; the contents are the same.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp" \
  -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; exit 1; }
deb=$tmp/xqt-wallet_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { echo "no $deb"; ls "$tmp"; exit 1; }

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
[[ $(field Description) == "Xquat (XQT) simple CLI wallet"* ]] || fail "Description: $(field Description)"

# Regular files, with their modes and owners; directories only as root-owned 0755.
expected='-rw-r--r-- root/root ./usr/share/bash-completion/completions/xqt-wallet
-rw-r--r-- root/root ./usr/share/doc/xqt-wallet/README.md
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

((failures == 0)) || exit 1
echo "deb: $(basename "$deb"), Depends: $depends"
