// Whether the directories above a file the daemon acts on are safe from
// other local users. Called by the configuration store on every read and
// by file::readline on every call.
#pragma once

// Checks every directory from the one holding the open descriptor fd (its
// real path; shown as file in messages) up to "/", and those that file as
// it is written passes through on the way (where a link leads elsewhere):
// each must belong to root or the daemon's user, and group or others may
// write it only when it is sticky (as /tmp is), where nobody can replace
// another's entry; a link on the way must belong to root or the daemon's
// user too. 0, or -1 with one message per offending directory or link.
int trusted_dirs_check(int fd, const char *file);
