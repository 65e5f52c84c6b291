#!/usr/bin/env bash
# Runs every script a person runs with --help and with wrong command lines, in a scratch clone of
# the repository (its scripts as they are in the working tree), and checks that each answers at
# once (status 0 with its help on standard output; status 2 with a message on standard error)
# and that nothing was installed, built, cloned or created: the commands that would do it are
# stand-ins that only note their call, and the clone's files and the temporary folder are as
# they were. The test suite runs it as `check.scripts`.
#   arguments_test.sh <source tree>
set -euo pipefail
source=$(realpath -- "$1")

tmp=$(mktemp -d)
trap 'rm -rf -- "$tmp"' EXIT
clone=$tmp/clone
if [[ $(git -C "$source" rev-parse --show-toplevel 2>/dev/null) == "$source" ]]; then
  git clone --quiet --no-local -- "$source" "$clone"
  cp -R -- "$source/scripts" "$source/.ci" "$clone/"
else
  # A source tree without git (an unpacked source package): a copy without its build trees.
  mkdir -- "$clone"
  tar -C "$source" --exclude='./build' --exclude='./build-*' -cf - . | tar -C "$clone" -xf -
fi
mkdir -- "$tmp/tmp" "$tmp/bin"

# Stand-ins for every command that installs, builds, clones or makes a system: they note their
# call and fail. ctest, dpkg and git stand in only for what changes something, and run the real
# command for what only reads (ctest's help, dpkg's architectures, git's state).
calls=$tmp/calls
for command in apt-get apt aptitude debootstrap sudo cmake cpack ninja make unshare chroot \
  valgrind clang-format-19 dpkg-buildpackage debuild; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 97\n' "$command" "$calls" >"$tmp/bin/$command"
done
# stand_in COMMAND READING CHANGING: runs the real COMMAND when its arguments match the case
# pattern READING, and stands in when one of its words matches CHANGING.
stand_in() {
  command -v "$1" >/dev/null || return 0 # not installed: nothing it could change
  cat >"$tmp/bin/$1" <<EOF
#!/bin/bash
case "\$*" in $2) exec "$(command -v "$1")" "\$@" ;; esac
for word in "\$@"; do
  case \$word in $3) echo "$1 \$*" >>"$calls"; exit 97 ;; esac
done
exec "$(command -v "$1")" "\$@"
EOF
}
stand_in ctest '--help|--version' '*'
stand_in dpkg '--print-architecture|--print-foreign-architectures' \
  '--add-architecture|--remove-architecture|-i|--install|-r|--remove|-P|--purge|--configure|--unpack'
stand_in git 'rev-parse*|status*|log*|ls-files*' \
  'clone|commit|checkout|switch|reset|clean|stash|fetch|pull|push|merge|rebase|worktree|init|add|rm|mv|tag'
chmod +x "$tmp/bin"/*

# What must not change: the clone's files and the temporary folder. (git's own folder, which
# reading its state refreshes, and what is installed are left to the stand-ins: other work on
# the machine may install while this runs.)
state() {
  (cd "$clone" && find . -path ./.git -prune -o -printf '%P %y %s %T@ %m\n' | LC_ALL=C sort)
  echo '--- temporary folder'
  (cd "$tmp/tmp" && find . -mindepth 1 -printf '%P\n')
}
before=$(state)

failures=0
fail() {
  printf 'FAIL: %s\n' "$1"
  failures=$((failures + 1))
}

# run EXPECTED SCRIPT ARGUMENTS...: runs the clone's SCRIPT as a person would, from the clone's
# top, and checks its status (0: help on standard output; 2: a message on standard error and
# nothing on standard output) and that it left everything as it was.
run() {
  local expected=$1 script=$2
  shift 2
  local call="$script${*:+ $*}" status=0
  : >"$calls"
  (cd "$clone" && PATH=$tmp/bin:$PATH TMPDIR=$tmp/tmp "$script" "$@") \
    >"$tmp/out" 2>"$tmp/err" </dev/null || status=$?
  if ((status != expected)); then
    fail "$call: status $status, not $expected"
    sed 's/^/  | /' "$tmp/err" | head -n 5
  elif ((expected == 0)) && ! grep -qF -- "$script" "$tmp/out"; then
    fail "$call: no help naming $script on standard output"
  elif ((expected == 2)) && [[ -s $tmp/out || ! -s $tmp/err ]]; then
    fail "$call: not one message on standard error alone"
  fi
  if [[ -s $calls ]]; then
    fail "$call: acted before it checked its arguments:"
    cut -c 1-160 -- "$calls" | sed 's/^/  | /'
  fi
  if [[ $(state) != "$before" ]]; then
    fail "$call: changed the clone or the temporary folder:"
    diff <(printf '%s\n' "$before") <(state) | sed 's/^/  | /' | head -n 10
    before=$(state) # the next calls are measured against the changed state
  fi
}

# Every script a person runs answers --help and -h; scripts/run passes its arguments to the
# program, and valgrind-wrap is ctest's wrapper.
exempt=' scripts/run scripts/valgrind-wrap '
for script in .ci/run scripts/*; do
  [[ -f $script && -x $script && $exempt != *" $script "* ]] || continue
  run 0 "$script" --help
  run 0 "$script" -h
done

# Wrong calls: an unknown option, a missing value, an option where a name is expected, an
# unknown release, set or target, one argument too many; for the scripts that hand their
# arguments to ctest, words that are only part of one of its options (a prefix of
# --output-on-failure, of --test-dir, a piece of --quiet).
while read -r script arguments; do
  [[ -z $script || $script == \#* ]] && continue
  # shellcheck disable=SC2086 # the table's arguments are words without blanks
  run 2 "$script" $arguments
done <<'TABLE'
.ci/run                   now
scripts/check-distro
scripts/check-distro      --bogus
scripts/check-distro      woody
scripts/check-distro      trixie bookworm
scripts/check-distro      --package-only
scripts/check-distro      --package-only woody
scripts/check-distro      --package-only --nocheck
scripts/check-reproducible --bogus
scripts/check-reproducible --arch
scripts/check-reproducible --arch sparc
scripts/check-reproducible --arch arm64 extra
scripts/check-includes    --bogus
scripts/check-includes    --fix
scripts/check-layers      --bogus
scripts/check-layers      --map
scripts/check-layers      --map --arrows
scripts/check-layers      --map no-such-file
scripts/check-layers      --arrows extra
scripts/cxx-files         --bogus
scripts/format            --bogus
scripts/format            --check extra
scripts/fuzz              bogus
scripts/fuzz              json soon
scripts/fuzz              json 60 extra
scripts/fuzz              --bogus
scripts/fuzz              --campaign json soon
scripts/fuzz              --coverage json 60
scripts/fuzz              --coverage bogus
scripts/install-deps      bogus
scripts/install-deps      run --bogus
scripts/install-deps      includes tidy
scripts/make-roots        --bogus
scripts/make-roots        no-such-folder
scripts/make-roots        . extra
scripts/memcheck          --bogus
scripts/memcheck          Balance
scripts/package           --bogus
scripts/package           --arch
scripts/package           --arch sparc
scripts/package           --nocheck out extra
scripts/test              --bogus
scripts/test              packaging
scripts/test              --out
scripts/test              -q
scripts/test              --test
scripts/test-arm64        --bogus
scripts/test-arm64        -R ^Cli extra
TABLE

((failures == 0)) || { echo "$failures failure(s)"; exit 1; }
echo "scripts: every call answered at once and changed nothing"
