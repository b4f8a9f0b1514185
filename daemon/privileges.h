// Leaving root: a daemon started as root with a User key opens its display,
// binds its client port and writes its PID file, then runs as that user and
// its groups for good, before any command of the configuration runs.
#pragma once
#include "base/account.h"

// The PID file of a detached daemon when -p names none: with a User key, one
// that user can replace and remove, also from the image a reload starts.
const char *privileges_default_pid_file(const ACCOUNT &account);

// Whether this start switches: 1 (started as root with User set), 0 when it
// keeps its ids, -1 after a message. *account is set whenever User is.
int privileges_wanted(ACCOUNT *account);

// Makes sure the user can replace and remove the PID file: its directory
// must belong to the user; the default one is made for it when missing.
// 0, or -1 after a message.
int privileges_prepare_pid_dir(const ACCOUNT &account, const char *pid_file);

// initgroups, setgid, setuid, each checked, and a check that root cannot be
// had back. 0, or -1 after a message (the start then ends).
int privileges_drop(const ACCOUNT &account);
