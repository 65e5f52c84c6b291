# The clang tools of this machine's Debian release, for the scripts that use them, sourced by
# each (not run). clang 19 is the version Debian 12 and 13 both have: the fuzzers are built with
# its compiler and the C++ files are laid out as its formatter lays them out (other versions lay
# out some code differently). A later release may no longer have it. Both functions read apt's
# package lists as they were last updated.

# in_release PACKAGE: whether the release has PACKAGE (installed, or in apt's package lists).
in_release() {
  apt-cache show --no-all-versions -- "$1" >/dev/null 2>&1
}

# The version of clang that the fuzzers are built with: 19 where the release has it, else the
# release's own (the version its `clang` package depends on). Nothing when apt's package lists
# name neither.
fuzz_clang_version() {
  if in_release clang-19; then
    echo 19
    return
  fi
  apt-cache depends clang 2>/dev/null | sed -nE 's/^ *Depends: clang-([0-9]+)$/\1/p' | head -n 1
}
