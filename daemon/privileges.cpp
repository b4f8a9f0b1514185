#include "daemon/privileges.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/message.h"

namespace {

constexpr const char *RUN_DIR = "/run/vitrelune";
constexpr const char *SWITCHED_PID_FILE = "/run/vitrelune/vitrelune.pid";
constexpr const char *ROOT_PID_FILE = "/var/run/vitrelune.pid";

std::string directory_of(const char *file)
{
    std::string path(file);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The runtime directory a service manager would make: the user's, readable by all.
int make_run_dir(const ACCOUNT &a)
{
    if (mkdir(RUN_DIR, 0755) != 0) {
        if (errno == EEXIST) return 0;
        message(0, "mkdir(%s) failed: %s", RUN_DIR, strerror(errno));
        return -1;
    }
    if (chown(RUN_DIR, a.uid, a.gid) != 0) {
        message(0, "chown(%s, %s) failed: %s", RUN_DIR, a.user.c_str(), strerror(errno));
        return -1;
    }
    return 0;
}

int fail(const char *call, const ACCOUNT &a)
{
    message(0, "cannot switch to user '%s', group '%s': %s failed: %s", a.user.c_str(), a.group.c_str(), call,
            strerror(errno));
    return -1;
}

// Every id, real, effective and saved, is the account's, and setuid(0)
// is refused: nothing is left to get root back with.
bool switched(const ACCOUNT &a)
{
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0) return false;
    if (ruid != a.uid || euid != a.uid || suid != a.uid) return false;
    if (rgid != a.gid || egid != a.gid || sgid != a.gid) return false;
    return setuid(0) != 0 && seteuid(0) != 0;
}

}  // namespace

const char *privileges_default_pid_file(const ACCOUNT &account)
{
    return account.user.empty() ? ROOT_PID_FILE : SWITCHED_PID_FILE;
}

int privileges_wanted(ACCOUNT *account)
{
    int rc = account_configured(account);
    if (rc <= 0) return rc;
    if (geteuid() == 0) return 1;
    if (geteuid() != account->uid)
        message(1, "not started as root: running as user %u, not as '%s'", unsigned(geteuid()), account->user.c_str());
    return 0;
}

int privileges_prepare_pid_dir(const ACCOUNT &account, const char *pid_file)
{
    const std::string dir = directory_of(pid_file);
    if (dir == RUN_DIR && make_run_dir(account) != 0) return -1;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        message(0, "PID file %s: stat(%s) failed: %s", pid_file, dir.c_str(), strerror(errno));
        return -1;
    }
    if (st.st_uid != account.uid) {
        message(0,
                "PID file %s: its directory %s does not belong to user '%s', who removes the file at the stop; "
                "name one in a directory of that user with -p (such as %s)",
                pid_file, dir.c_str(), account.user.c_str(), SWITCHED_PID_FILE);
        return -1;
    }
    return 0;
}

int privileges_drop(const ACCOUNT &a)
{
    if (initgroups(a.user.c_str(), a.gid) != 0) return fail("initgroups", a);
    if (setresgid(a.gid, a.gid, a.gid) != 0) return fail("setgid", a);
    if (setresuid(a.uid, a.uid, a.uid) != 0) return fail("setuid", a);
    if (!switched(a)) {
        message(0, "cannot switch to user '%s', group '%s': root's ids are still held", a.user.c_str(),
                a.group.c_str());
        return -1;
    }
    message(1, "running as user '%s', group '%s'", a.user.c_str(), a.group.c_str());
    return 0;
}
