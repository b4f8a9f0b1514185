#!/bin/bash
# The package's sources agree with the rest of the tree: its build
# dependencies are the build set scripts/setup installs; the sysusers.d file
# makes the daemon's user and puts it in the groups of the display buses; the
# tmpfiles.d file then makes its directory for that user; the unit names only
# that user and those groups. The package itself is built and checked by
# lintian in scripts/test.
set -euo pipefail
: "${SOURCE_DIR:?}"
source "$(dirname "$0")/check_common.sh"
top="$SOURCE_DIR/.."

# Build-Depends, one package a line, without versions and debhelper (and
# the sequences it provides).
build_depends=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$top/debian/control" | sed '$d' |
  sed -E 's/^Build-Depends://; s/\([^)]*\)//g; s/,/\n/g' | tr -d ' \t' | grep -Ev '^(debhelper-compat|dh-sequence-.*)$' |
  grep -v '^$' | sort)
setup_build=$("$top/scripts/setup" --list | sort)
diff <(echo "$build_depends") <(echo "$setup_build") ||
  fail "debian/control's Build-Depends (<) differ from scripts/setup's build set (>)"

if command -v systemd-sysusers >/dev/null && command -v systemd-tmpfiles >/dev/null; then
  root="$scratch/root"
  mkdir -p "$root/etc" "$root/var/lib"
  # Debian's static groups, as base-passwd has them.
  printf 'root:x:0:\nlp:x:7:\ndialout:x:20:\n' >"$root/etc/group"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
  systemd-sysusers --root="$root" "$SOURCE_DIR/vitrelune.sysusers" 2>"$scratch/sysusers.err" ||
    fail "systemd-sysusers failed: $(cat "$scratch/sysusers.err")"
  grep -q '^vitrelune:x:[0-9]*:[0-9]*:.*:/usr/sbin/nologin$' "$root/etc/passwd" ||
    fail "no system user vitrelune without a login: $(cat "$root/etc/passwd")"
  for group in lp dialout i2c gpio spi; do
    grep -Eq "^$group:x:[0-9]+:(.*,)?vitrelune(,.*)?$" "$root/etc/group" ||
      fail "vitrelune is not in group $group"
  done
  systemd-tmpfiles --root="$root" --create "$SOURCE_DIR/vitrelune.tmpfiles" ||
    fail "systemd-tmpfiles failed"
  uid=$(awk -F: '$1 == "vitrelune" { print $3 }' "$root/etc/passwd")
  [[ "$(stat -c '%u %a' "$root/var/lib/vitrelune" 2>/dev/null)" == "$uid 750" ]] ||
    fail "/var/lib/vitrelune is not the user's, mode 0750"
  # A unit naming a user or group nobody makes would not start.
  for name in $(sed -nE 's/^(User|Group|SupplementaryGroups)=//p' "$SOURCE_DIR/vitrelune.service.in"); do
    grep -q "^$name:" "$root/etc/passwd" "$root/etc/group" || fail "the unit names '$name', which is not made"
  done
else
  echo "note: systemd-sysusers or systemd-tmpfiles missing, the files are not tried"
fi

finish "debian checks passed"
