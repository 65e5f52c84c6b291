#!/usr/bin/env bash
# Makes the release packages with scripts/package, and checks them as users receive them.
#   release_test.sh package <package directory> <version>
#     scripts/package --nocheck (the suite that runs this has run the tests), then the program's
#     package unpacked into <package directory>/root.
#   release_test.sh hardening <package directory> <version>
#     hardening-check (devscripts) finds the protections of Debian's hardened builds in the
#     packaged program, and the program links OpenSSL, ICU and the C++ runtime dynamically, so
#     that the distribution's security updates reach it.
#   release_test.sh lintian <package directory> <version>
#     lintian --pedantic on the build's .changes (the source and binary packages) reports no
#     error and no warning (the other tags are shown).
#   release_test.sh stamps <package directory> <version>
#     SHA256SUMS holds the packages' checksums, every time in the program's package is the time
#     of debian/changelog's last entry (SOURCE_DATE_EPOCH) and its members' modes are fixed, so
#     that a rebuild gives the same bytes.
# Skips (77) when hardening-check or lintian is missing.
set -euo pipefail
check=$1 dir=$2 version=$3
deb=$dir/xqt-wallet_${version}_$(dpkg --print-architecture).deb
if [[ $check == package ]]; then
  "$(dirname "$0")/../scripts/package" --nocheck -- "$dir"
  rm -rf -- "$dir/root"
  dpkg-deb --extract "$deb" "$dir/root"
  exit
fi
[[ -f $deb ]] || { echo "no $deb"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  printf 'FAIL: %s\n' "$*"
  failures=$((failures + 1))
}

case $check in
hardening)
  command -v hardening-check >/dev/null || { echo "hardening-check is missing: skipped"; exit 77; }
  dpkg-deb --extract "$deb" "$tmp/root"
  program=$tmp/root/usr/bin/xqt-wallet
  # hardening-check exits non-zero when any check fails; each line says which.
  report=$(hardening-check "$program" 2>&1) || true
  for protection in 'Position Independent Executable' 'Stack protected' \
    'Fortify Source functions' 'Read-only relocations' 'Immediate binding'; do
    grep -q "^ $protection: yes" <<<"$report" || fail "$protection:"$'\n'"$report"
  done
  # hardening-check recognises stack clash protection by its probe loops, which only frames of
  # several pages and stack allocations of a run-time size get. Without any it says "unknown":
  # then no instruction may move the stack pointer by a page or more, or by a register, unless a
  # probe of the new top of the stack follows it at once (read from x86-64 machine code).
  if ! grep -q '^ Stack clash protection: yes' <<<"$report" &&
    [[ $(dpkg --print-architecture) == amd64 ]]; then
    unprobed=$(objdump --disassemble -M intel "$program" | awk -F '\t' '
      pending != "" {
        if ($3 ~ /^or +QWORD PTR \[rsp[^]]*\],0x0$/) { pending = ""; next }
        print pending
        pending = ""
      }
      $3 ~ /^sub +rsp,/ {
        by = $3
        sub(/^sub +rsp,/, "", by)
        if (by !~ /^0x/ || (length(by) >= 6 && length(by) <= 10)) pending = $1 " " $3
      }
      END { if (pending != "") print pending }')
    [[ -z $unprobed ]] || fail "the stack grows by a page or more unprobed:"$'\n'"$unprobed"
  fi
  needed=$(readelf --dynamic "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
  for library in libssl.so libcrypto.so libicuuc.so libstdc++.so; do
    grep -q "^$library\." <<<"$needed" ||
      fail "the program does not link $library dynamically; it needs:"$'\n'"$needed"
  done
  ((failures == 0)) && printf '%s\n' "$report"
  ;;
lintian)
  command -v lintian >/dev/null || { echo "lintian is missing: skipped"; exit 77; }
  # Run as root (as in CI) lintian says on standard error that it should not be: harmless.
  status=0
  changes=$dir/xqt-wallet_${version}_$(dpkg --print-architecture).changes
  [[ -f $changes ]] || { echo "no $changes"; exit 1; }
  tags=$(lintian --pedantic --display-info --fail-on error,warning "$changes" 2>"$tmp/stderr") ||
    status=$?
  if ((status != 0)) || grep -q '^[EW]: ' <<<"$tags"; then
    fail "lintian (status $status):"$'\n'"$tags"$'\n'"$(cat "$tmp/stderr")"
  fi
  ((failures == 0)) && echo "lintian: no error or warning for $(basename "$changes")${tags:+; $tags}"
  ;;
stamps)
  (cd "$dir" && sha256sum --check --strict SHA256SUMS >/dev/null) ||
    fail "SHA256SUMS does not match"
  grep -qxF -- "$(basename "$deb")" < <(cut -d' ' -f3 "$dir/SHA256SUMS") ||
    fail "SHA256SUMS does not name $(basename "$deb"): $(cat "$dir/SHA256SUMS")"
  changelog=$(dirname "$0")/../debian/changelog
  epoch=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog --file "$changelog" --show-field Timestamp)}
  stamp=$(TZ=UTC0 date -d "@$epoch" '+%F %T')
  members=$(LC_ALL=C TZ=UTC0 ar tv "$deb" | awk '{ print $1, $2, $4, $5, $6, $7 }' | sort -u)
  [[ $members == "rw-r--r-- 0/0 $(LC_ALL=C TZ=UTC0 date -d "@$epoch" '+%b %-d %H:%M %Y')" ]] ||
    fail "package members not 0644, root's and dated $stamp:"$'\n'"$(ar tv "$deb")"
  for part in --ctrl-tarfile --fsys-tarfile; do
    odd=$(dpkg-deb "$part" "$deb" | TZ=UTC0 tar --list --verbose --full-time |
      awk -v stamp="$stamp" '$4 " " $5 != stamp')
    [[ -z $odd ]] || fail "files not dated $stamp ($part):"$'\n'"$odd"
  done
  ((failures == 0)) && echo "stamps: SHA256SUMS matches; everything dated $stamp"
  ;;
*)
  echo "unknown check: $check"
  exit 2
  ;;
esac
((failures == 0))
