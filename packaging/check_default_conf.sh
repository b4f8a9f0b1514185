#!/bin/bash
# The default configuration must pass the daemon's own check (the -ii shell
# at the end of an empty input) without a single message, and every value in
# it must compile as an expression against the daemon's function table.
set -euo pipefail
: "${VITRELUNE:?}" "${SOURCE_DIR:?}"

source "$(dirname "$0")/check_common.sh"

conf="$scratch/vitrelune.conf"
cp "$SOURCE_DIR/vitrelune.conf" "$conf"
chmod 600 "$conf"

"$VITRELUNE" -ii -f "$conf" </dev/null >/dev/null 2>"$scratch/errors" ||
  fail "the check exited with status $?"
[[ ! -s "$scratch/errors" ]] || fail "the check reported: $(cat "$scratch/errors")"

# "0 & (value)" compiles a value without evaluating it, so nothing runs.
grep -vE '^[[:blank:]]*(#|$)' "$conf" |
  sed -nE 's/^[[:blank:]]*[A-Za-z_][A-Za-z0-9_.-]*[[:blank:]]+(.*[^{[:blank:]])[[:blank:]]*$/0 \& (\1)/p' \
    >"$scratch/values"
count=$(wc -l <"$scratch/values")
((count >= 40)) || fail "found only $count values in the default configuration"
"$VITRELUNE" -ii -f "$conf" <"$scratch/values" >/dev/null 2>"$scratch/errors" ||
  fail "the shell exited with status $?"
[[ ! -s "$scratch/errors" ]] || fail "values that do not compile:"$'\n'"$(cat "$scratch/errors")"

finish "default configuration checks passed ($count values)"
