#!/usr/bin/env bash
# The bash completion of kirvo, as bash runs it: registered for the command, and what _kirvo
# offers for a command line typed so far.
#   completion_test.sh COMPLETION_FILE KIRVO_BINARY
set -uo pipefail
completion=$1 kirvo=$2
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: cannot source $completion" >&2; exit 1; }
registered=$(complete -p kirvo 2>&1)
[ "$registered" = "complete -F _kirvo kirvo" ] || fail "complete -p kirvo: $registered"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir -p 'macros/My Macros' wp51
touch macros/memo.wpm macros/MEMO.WPM -- -dash.wpm

# Completes the words as bash splits them (COMP_WORDBREAKS holds `=`), the last one being
# typed; prints one candidate per line, sorted.
offered() {
  COMP_WORDS=("$kirvo" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _kirvo
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

expect() {
  local want=$1
  shift
  local got
  got=$(offered "$@")
  [ "$got" = "$want" ] || fail "kirvo $*: offered"$'\n'"$got"$'\n'"wanted"$'\n'"$want"
}

# The options, as the program's --help lists them, each once.
help_options=$("$kirvo" --help | grep -o -- '--[a-z-]*=\{0,1\}' | grep -vx -- '--' | LC_ALL=C sort -u)
long=$(offered --)
[ "$long" = "$help_options" ] || fail "kirvo --: offered"$'\n'"$long"$'\n'"--help lists"$'\n'"$help_options"
expect $'--recursive' --rec
expect $'--format=' --for
help_short=$("$kirvo" --help | grep -o -- '^ *-[[:alnum:]?],' | tr -d ' ,')
all=$(printf '%s\n' "$help_options" "$help_short" | LC_ALL=C sort)
got=$(offered -r -)
[ "$got" = "$all" ] || fail "kirvo -r -: offered"$'\n'"$got"$'\n'"wanted"$'\n'"$all"
# The command word as typed, a tilde in it.
got=$(HOME=$(dirname "$kirvo"); COMP_WORDS=("~/$(basename "$kirvo")" --rec); COMP_CWORD=1
      COMPREPLY=(); _kirvo; printf '%s\n' "${COMPREPLY[@]}")
[ "$got" = --recursive ] || fail "~/kirvo --rec: offered $got"
# Options end at `--`.
expect '' -- --rec
# The values of --format, in each way bash may split the word.
expect $'json\ntext' --format =
expect $'text' --format = t
expect $'--format=json' --format=j
expect $'json\ntext' --format ''
expect $'1252\n437\n850\n852\n860\n863\n865' --codepage =
expect $'850\n852' --codepage = 85
# Paths, also for a word that starts with a dash after `--`.
expect $'macros' mac
expect $'macros/MEMO.WPM\nmacros/My Macros\nmacros/memo.wpm' -r macros/
expect $'-dash.wpm' -- -d
expect '' -r nosuch

exit $failed
