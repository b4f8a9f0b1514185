// The account a daemon started as root runs as: the top-level keys User and
// Group, resolved against the system's user and group databases. Read by the
// configuration store (whose file that account's group may read) and by the
// start-up, which switches to it.
#pragma once
#include <string>
#include <sys/types.h>

struct ACCOUNT {
    std::string user, group;  // names as the databases spell them
    uid_t uid = 0;
    gid_t gid = 0;  // Group, else the user's own group
};

// 1 with *account filled when User is set and names an existing user (and
// Group, if set, an existing group); 0 when neither key is set; -1 after a
// message naming the key (Group alone is an error too).
int account_configured(ACCOUNT *account);

// The group whose members a configuration file may be readable by, for a
// daemon started as root: that of User and Group when set, else the group
// of the packaged system user ('vitrelune'), which the service runs as.
bool account_daemon_group(gid_t gid);
