# What every script does with its command line before it acts, sourced by each (not run):
#   . "$(dirname "$0")/internal/arguments.bash"
# A script parses and checks all its arguments first, with its working directory and the
# machine as they were: `--help` prints its opening comment and exits 0; a wrong call says what
# is wrong and exits 2, before anything is installed, built, cloned or created.

# Prints the opening comment of the running script, without its comment signs: its usage.
show_help() {
  awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0"
}

# answer_help ARGUMENTS...: when one of them (before a `--`) is -h or --help, prints the help
# and exits 0, whatever else the call holds.
answer_help() {
  local argument
  for argument in "$@"; do
    case $argument in
      --) return ;;
      -h | --help) show_help; exit 0 ;;
    esac
  done
}

# wrong_call MESSAGE: MESSAGE and where help is, on standard error; exits with status 2.
wrong_call() {
  local folder
  folder=$(basename -- "$(dirname -- "$0")")
  printf '%s: %s\n' "${0##*/}" "$1" >&2
  printf "Try '%s/%s --help'.\n" "$folder" "${0##*/}" >&2
  exit 2
}

# check_ctest_arguments ARGUMENTS...: for the scripts whose extra arguments go to ctest. Fails
# the call (wrong_call) on a word before any option (ctest takes options only) and on an option
# that ctest does not name in its help, which some versions of ctest would otherwise ignore
# without a word after a whole build. An option's value is ctest's to judge. Before ctest is
# installed, only the first check can be made.
check_ctest_arguments() {
  local options='' argument name previous=''
  (($# > 0)) || return 0
  if command -v ctest >/dev/null; then
    # The option lines of ctest's help, each option name on them set off by blanks (none, and
    # so no check of options, if a ctest to come words its help otherwise).
    options=$(ctest --help 2>/dev/null | grep -E '^  -' | tr ',=<[' '    ' | tr -s ' \n' '  ') ||
      options=''
    [[ -z $options ]] || options=" $options "
  fi
  for argument in "$@"; do
    case $argument in
      -j[0-9]*) ;;
      -*)
        name=${argument%%=*}
        if [[ -n $options && $options != *" $name "* ]]; then
          wrong_call "'$name' is no option of ctest ($(ctest --version | head -n 1))"
        fi
        ;;
      *) [[ $previous == -* ]] || wrong_call "'$argument' is neither an option of ctest nor its value" ;;
    esac
    previous=$argument
  done
}
