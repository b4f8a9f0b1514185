// Whether the directories above a file the daemon acts on are safe from
// other local users. Called by the configuration store on every read.
#pragma once

// Checks every directory from the one holding the open descriptor fd (its
// real path; shown as file in messages) up to "/": each must belong to root
// or the daemon's user, and group or others may write it only when it is
// sticky (as /tmp is), where nobody can replace another's entry. 0, or -1
// with one message per offending directory.
int trusted_dirs_check(int fd, const char *file);
