#!/bin/bash
# The default configuration must pass the daemon's own check without a
# single message, the check its comment recommends must be one that fails on a
# broken layout, and every value in it must compile as an expression against
# the daemon's function table; on the emulated display it must show its four
# rows.
set -euo pipefail
: "${VITRELUNE:?}" "${SOURCE_DIR:?}"

source "$(dirname "$0")/check_common.sh"

conf="$scratch/vitrelune.conf"
cp "$SOURCE_DIR/vitrelune.conf" "$conf"
chmod 600 "$conf"

"$VITRELUNE" -t -f "$conf" </dev/null >/dev/null 2>"$scratch/errors" ||
  fail "the check exited with status $?"
# A machine without the parallel port is told so; that is no fault of the file.
[[ -e /dev/parport0 ]] || sed -i '\|: /dev/parport0 does not exist (yet): |d' "$scratch/errors"
[[ ! -s "$scratch/errors" ]] || fail "the check reported: $(cat "$scratch/errors")"

# The command of the comment, run on this file and on one whose layout is gone.
read -r -a recommended < <(sed -nE 's/^# Check a changed file with: +//p' "$conf")
[[ "${recommended[0]:-}" == vitrelune && "${recommended[-1]:-}" == /etc/vitrelune.conf ]] ||
  fail "no 'vitrelune ... /etc/vitrelune.conf' check recommended: ${recommended[*]:-none}"
run_recommended() {  # file: the exit status of the recommended check on it
  local status=0
  "$VITRELUNE" "${recommended[@]:1:${#recommended[@]}-2}" "$1" </dev/null >/dev/null 2>&1 || status=$?
  echo "$status"
}
broken="$scratch/broken.conf"
sed -E "s/^Layout '[^']*'/Layout 'Gone'/" "$conf" >"$broken"
chmod 600 "$broken"
cmp -s "$conf" "$broken" && fail "found no Layout line to break"
[[ $(run_recommended "$conf") == 0 ]] || fail "the recommended check refuses the default configuration"
[[ $(run_recommended "$broken") == 1 ]] || fail "the recommended check passes a configuration without its layout"

# "0 & (value)" compiles a value without evaluating it, so nothing runs.
grep -vE '^[[:blank:]]*(#|$)' "$conf" |
  sed -nE 's/^[[:blank:]]*[A-Za-z_][A-Za-z0-9_.-]*[[:blank:]]+(.*[^{[:blank:]])[[:blank:]]*$/0 \& (\1)/p' \
    >"$scratch/values"
count=$(wc -l <"$scratch/values")
((count >= 40)) || fail "found only $count values in the default configuration"
"$VITRELUNE" -ii -f "$conf" <"$scratch/values" >/dev/null 2>"$scratch/errors" ||
  fail "the shell exited with status $?"
[[ ! -s "$scratch/errors" ]] || fail "values that do not compile:"$'\n'"$(cat "$scratch/errors")"

# On the emulated display the screen must fill as laid out, without a single
# message and without a timing violation.
if [[ -n "${SIM:-}" ]]; then
  screen="$scratch/screen"
  "$SIM" -f "$conf" --screen "$screen" --quiet -- "$VITRELUNE" -F -q -f "$conf" \
    >"$scratch/messages" 2>&1 &
  sim=$!
  patterns=('^[A-Z][a-z]{2} [0-9]{2} [A-Z][a-z]{2}  [0-9]{2}:[0-9]{2}:[0-9]{2}$'
            '^CPU +[0-9]+% '
            '^Load *[0-9]+\.[0-9]{2} Mem +[0-9]+%$'
            '^Up [0-9]+ days [0-9]{2}:[0-9]{2}:[0-9]{2} ')
  shown() {
    local row
    for row in 1 2 3 4; do
      sed -n "${row}p" "$screen" 2>/dev/null | grep -qE "${patterns[row - 1]}" || return 1
    done
  }
  for ((tries = 0; tries < 200; tries++)); do
    shown && break
    sleep 0.1
  done
  shown || fail "the emulated display shows:"$'\n'"$(head -4 "$screen" 2>/dev/null)"
  kill -TERM "$sim" 2>/dev/null || true
  status=0
  wait "$sim" || status=$?
  ((status == 0)) || fail "the daemon under the emulator ended with status $status"
  grep -q 'violations=0 ' "$screen" || fail "timing violations: $(grep '^state' "$screen")"
  [[ ! -s "$scratch/messages" ]] || fail "the daemon reported: $(cat "$scratch/messages")"
fi

finish "default configuration checks passed ($count values${SIM:+, on the emulator})"
