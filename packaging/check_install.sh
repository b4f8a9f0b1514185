#!/bin/bash
# Installs the build into a scratch DESTDIR and checks what lands where: the
# programs, the manuals, the unit with its sysusers, tmpfiles and udev files,
# and a configuration file that is created
# once with mode 0600 and never replaced afterwards.
set -euo pipefail
: "${CMAKE:?}" "${BUILD_DIR:?}" "${SOURCE_DIR:?}" "${SBINDIR:?}" "${BINDIR:?}"
: "${MANDIR:?}" "${UNITDIR:?}" "${CONFIG_FILE:?}" "${LIBDIR:?}" "${DOCDIR:?}" "${MODULE:?}"

source "$(dirname "$0")/check_common.sh"
stage="$scratch"

install_into_stage() {
  # An empty DESTDIR would install into the real system.
  [[ -n "$stage" ]] || exit 1
  local output
  output=$(DESTDIR="$stage" "$CMAKE" --install "$BUILD_DIR" 2>&1) ||
    { echo "$output"; exit 1; }
  echo "$output"
}

expect_mode() {  # file octal-mode
  local got
  got=$(stat -c %a "$1" 2>/dev/null) || { fail "$1 missing"; return; }
  [[ "$got" == "$2" ]] || fail "$1 has mode $got, expected $2"
}

install_into_stage

expect_mode "$stage$SBINDIR/vitrelune" 755
expect_mode "$stage$MODULE" 644
expect_mode "$stage$SBINDIR/vitrelune-probe" 755
expect_mode "$stage$MANDIR/man8/vitrelune-probe.8" 644
expect_mode "$stage$BINDIR/vitrelune-import" 755
expect_mode "$stage$MANDIR/man1/vitrelune-import.1" 644
if [[ -n "${SIM:-}" ]]; then
  expect_mode "$stage$BINDIR/vitrelune-sim" 755
  expect_mode "$stage$BINDIR/libvitrelune-sim-shim.so" 644
  expect_mode "$stage$MANDIR/man1/vitrelune-sim.1" 644
fi
expect_mode "$stage$MANDIR/man8/vitrelune.8" 644
expect_mode "$stage$MANDIR/man5/vitrelune.conf.5" 644

unit="$stage$UNITDIR/vitrelune.service"
expect_mode "$unit" 644
grep -qx "ExecStart=$SBINDIR/vitrelune -F -f $CONFIG_FILE" "$unit" ||
  fail "unit does not start $SBINDIR/vitrelune -F -f $CONFIG_FILE"
grep -qx 'ExecReload=/bin/kill -HUP $MAINPID' "$unit" || fail "unit has no SIGHUP reload"
grep -qx 'Restart=on-failure' "$unit" || fail "unit does not restart on failure"
if grep -Eq '@[A-Z_]+@' "$unit"; then fail "unit has an unsubstituted placeholder"; fi
if command -v systemd-analyze >/dev/null; then
  # verify wants the program to exist: point the unit at the staged one.
  sed "s|=$SBINDIR/vitrelune |=$stage$SBINDIR/vitrelune |" "$unit" >"$stage/verify.service"
  complaints=$(systemd-analyze verify --man=no "$stage/verify.service" 2>&1) ||
    fail "systemd-analyze verify failed"
  [[ -z "$complaints" ]] || fail "systemd-analyze verify:"$'\n'"$complaints"
  rm "$stage/verify.service"
else
  echo "note: systemd-analyze not installed, the unit's syntax is not verified"
fi

# The unit's user, its groups and its directories come from these files.
for f in "$LIBDIR/sysusers.d/vitrelune.conf" "$LIBDIR/tmpfiles.d/vitrelune.conf" \
  "$LIBDIR/udev/rules.d/60-vitrelune.rules" "$DOCDIR/examples/raw-port-io.conf"; do
  expect_mode "$stage$f" 644
done
grep -qx 'User=vitrelune' "$unit" || fail "unit does not run as vitrelune"
grep -q '^u vitrelune ' "$stage$LIBDIR/sysusers.d/vitrelune.conf" || fail "sysusers.d makes no user vitrelune"

# Nothing else lands anywhere.
expected=("$SBINDIR/vitrelune" "$MODULE" "$MANDIR/man8/vitrelune.8" "$MANDIR/man5/vitrelune.conf.5"
          "$SBINDIR/vitrelune-probe" "$MANDIR/man8/vitrelune-probe.8"
          "$BINDIR/vitrelune-import" "$MANDIR/man1/vitrelune-import.1"
          "$UNITDIR/vitrelune.service" "$CONFIG_FILE"
          "$LIBDIR/sysusers.d/vitrelune.conf" "$LIBDIR/tmpfiles.d/vitrelune.conf"
          "$LIBDIR/udev/rules.d/60-vitrelune.rules" "$DOCDIR/examples/raw-port-io.conf")
[[ -n "${SIM:-}" ]] && expected+=("$BINDIR/vitrelune-sim" "$BINDIR/libvitrelune-sim-shim.so"
                                   "$MANDIR/man1/vitrelune-sim.1")
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$stage" && find . ! -type d | cut -c2- | sort) ||
  fail "the installed files differ from the expected ones (< missing, > unexpected)"

conf="$stage$CONFIG_FILE"
expect_mode "$conf" 600
[[ "$(stat -c %u:%g "$conf")" == "$(id -u):$(id -g)" ]] ||
  fail "$conf is owned by $(stat -c %u:%g "$conf"), not by the installing user"
cmp -s "$conf" "$SOURCE_DIR/vitrelune.conf" || fail "$conf differs from the default"

# A second install keeps the user's edited file and its mode.
echo "# edited by the user" >>"$conf"
chmod 0400 "$conf"
output=$(install_into_stage)
grep -q "Keeping existing: $conf" <<<"$output" || fail "second install did not report the kept file"
tail -n1 "$conf" | grep -qx '# edited by the user' || fail "second install replaced the edited file"
expect_mode "$conf" 400

# A symbolic link in its place, even a dangling one, is left alone too.
rm "$conf"
ln -s "$stage/elsewhere.conf" "$conf"
install_into_stage >/dev/null
[[ -L "$conf" && ! -e "$stage/elsewhere.conf" ]] || fail "install wrote through a symbolic link"

finish "install checks passed"
