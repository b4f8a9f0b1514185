#!/bin/bash
# Keeps the manuals from rotting: each page formats without a single warning,
# vitrelune(8) shows the usage lines and every option of `vitrelune -h` with
# its help text, vitrelune-sim(1) every option of `vitrelune-sim --help`,
# and every function that vitrelune.conf(5) documents exists in the daemon.
set -euo pipefail
: "${VITRELUNE:?}" "${SOURCE_DIR:?}"

source "$(dirname "$0")/check_common.sh"

render() {  # page width: the page as a reader sees it, in plain ASCII
  LC_ALL=C MANWIDTH=$2 man -l "$1"
}

for page in "$SOURCE_DIR"/vitrelune.8 "$SOURCE_DIR"/vitrelune.conf.5 "$SOURCE_DIR"/vitrelune-sim.1 \
            "$SOURCE_DIR"/vitrelune-probe.8 "$SOURCE_DIR"/vitrelune-import.1; do
  for locale in C C.UTF-8; do
    warnings=$(LC_ALL=$locale MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null) ||
      fail "man -l $page failed"
    [[ -z "$warnings" ]] || fail "$page ($locale):"$'\n'"$warnings"
  done
  [[ $(render "$page" 80 | wc -l) -gt 50 ]] || fail "$page renders almost nothing"
done

# A wide rendering keeps every option and its text on one line; collapsing
# the blanks makes it one string to search.
page_text=$(render "$SOURCE_DIR/vitrelune.8" 200 | tr -s ' \n' '  ')
"$VITRELUNE" -h >"$scratch/help" || fail "vitrelune -h failed"
options=0
while IFS= read -r line; do
  if [[ "$line" =~ ^\ (vitrelune\ .*)$ ]]; then
    [[ "$page_text" == *" ${BASH_REMATCH[1]} "* ]] || fail "vitrelune(8) lacks the usage line: $line"
  fi
  [[ "$line" =~ ^\ \ (-[A-Za-z]+)(\ \<([^>]+)\>(=\<([^>]+)\>)?)?\ +(.+)$ ]] || continue
  option=${BASH_REMATCH[1]}
  argument=${BASH_REMATCH[3]}${BASH_REMATCH[5]:+=${BASH_REMATCH[5]}}
  expected="$option${argument:+ $argument} ${BASH_REMATCH[6]}"
  options=$((options + 1))
  [[ "$page_text" == *" $expected "* ]] || fail "vitrelune(8) lacks the option line: $expected"
done <"$scratch/help"
((options >= 12)) || fail "found only $options options in vitrelune -h"

# vitrelune-sim(1) repeats each line of the tool's --help under its option,
# so an option added to the tool cannot go undocumented.
sim_options=0
if [[ -n "${SIM:-}" ]]; then
  sim_text=$(render "$SOURCE_DIR/vitrelune-sim.1" 200 | tr -s ' \n' '  ')
  "$SIM" --help >"$scratch/sim-help" || fail "vitrelune-sim --help failed"
  while IFS= read -r line; do
    [[ "$line" =~ ^\ \ (-[-a-z0-9]+)(\ ([^ ]+))?\ \ +(.+)$ ]] || continue
    expected="${BASH_REMATCH[1]}${BASH_REMATCH[3]:+ ${BASH_REMATCH[3]}} ${BASH_REMATCH[4]}"
    sim_options=$((sim_options + 1))
    [[ "$sim_text" == *" $expected "* ]] || fail "vitrelune-sim(1) lacks the option line: $expected"
  done <"$scratch/sim-help"
  ((sim_options >= 10)) || fail "found only $sim_options options in vitrelune-sim --help"
  # and the README's previewing section names each option
  readme=$(sed -n '/^## Previewing/,/^## /p' "$SOURCE_DIR/../README.md")
  while IFS= read -r line; do
    [[ "$line" =~ ^\ \ (-[-a-z0-9]+) ]] || continue
    [[ "$readme" == *[\`\ ]"${BASH_REMATCH[1]}"[\ \`]* ]] || fail "the README's previewing section lacks ${BASH_REMATCH[1]}"
  done <"$scratch/sim-help"
  for page in vitrelune.8 vitrelune.conf.5; do
    render "$SOURCE_DIR/$page" 200 | sed -n '/^SEE ALSO$/,$p' | grep -q 'vitrelune-sim(1)' ||
      fail "$page does not name vitrelune-sim(1) under SEE ALSO"
  done
fi

# Every function entry of vitrelune.conf(5) (the tags of its FUNCTIONS
# section) must be known to the daemon. "0 & f()" compiles the call without
# running it. The display functions exist only once a driver runs.
render "$SOURCE_DIR/vitrelune.conf.5" 200 |
  sed -n '/^FUNCTIONS$/,/^[A-Z]/p' |
  grep -E '^       [A-Za-z_]' |
  grep -oE '[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)?\(' |
  tr -d '(' | sort -u | grep -vE '^(LCD|Layout)::' >"$scratch/functions" || true
count=$(wc -l <"$scratch/functions")
((count >= 40)) || fail "found only $count functions in vitrelune.conf(5)"

cat >"$scratch/check.conf" <<CONF
Display 'Check'
Display Check {
    Driver 'HD44780'
}
Plugin FIFO {
    fifopath '$scratch/fifo'
}
CONF
chmod 600 "$scratch/check.conf"
sed 's/.*/0 \& &()/' "$scratch/functions" |
  "$VITRELUNE" -ii -f "$scratch/check.conf" >/dev/null 2>"$scratch/errors" ||
  fail "vitrelune -ii failed: $(cat "$scratch/errors")"
if grep 'unknown function' "$scratch/errors"; then
  fail "vitrelune.conf(5) documents functions the daemon does not have"
fi

finish "manual checks passed ($options options, $sim_options of vitrelune-sim, $count functions)"
