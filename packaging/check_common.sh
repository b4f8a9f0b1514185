# Shared by the packaging checks: a scratch directory removed on exit, a
# failure counter, and the closing verdict. Sourced, never run.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

finish() {  # what passed
  if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "$*"
}
