#include "sim/sim_node.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

bool number(const std::string &text, int base, unsigned long max, unsigned long *value)
{
    char *end = nullptr;
    *value = strtoul(text.c_str(), &end, base);
    return !text.empty() && *end == 0 && *value <= max;
}

bool user_id(const std::string &name, uid_t *uid)
{
    unsigned long n;
    if (number(name, 10, 0xFFFFFFFEul, &n)) return *uid = uid_t(n), true;
    const struct passwd *pw = getpwnam(name.c_str());
    return pw && (*uid = pw->pw_uid, true);
}

bool group_id(const std::string &name, gid_t *gid)
{
    unsigned long n;
    if (number(name, 10, 0xFFFFFFFEul, &n)) return *gid = gid_t(n), true;
    const struct group *gr = getgrnam(name.c_str());
    return gr && (*gid = gr->gr_gid, true);
}

bool in_group(gid_t gid)
{
    if (getegid() == gid) return true;
    int n = getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(n > 0 ? n : 0));
    n = getgroups(n, groups.data());
    for (int i = 0; i < n; i++)
        if (groups[size_t(i)] == gid) return true;
    return false;
}

}  // namespace

bool sim_node_parse(const std::string &text, SIM_NODE *node)
{
    const size_t a = text.find(':'), b = a == std::string::npos ? a : text.find(':', a + 1);
    if (b == std::string::npos) return false;
    SIM_NODE n;
    unsigned long mode;
    if (!user_id(text.substr(0, a), &n.uid) || !group_id(text.substr(a + 1, b - a - 1), &n.gid) ||
        !number(text.substr(b + 1), 8, 0777, &mode))
        return false;
    n.mode = mode_t(mode);
    n.set = true;
    *node = n;
    return true;
}

std::string sim_node_numeric(const SIM_NODE &node)
{
    char mode[8];
    snprintf(mode, sizeof mode, "%o", unsigned(node.mode));
    return std::to_string(node.uid) + ":" + std::to_string(node.gid) + ":" + mode;
}

int sim_node_open_error(const SIM_NODE &node, int flags)
{
    if (!node.set || geteuid() == 0) return 0;
    const int acc = flags & O_ACCMODE;
    const mode_t want = (acc == O_RDONLY ? 4 : acc == O_WRONLY ? 2 : 6);
    const mode_t granted = geteuid() == node.uid ? (node.mode >> 6) & 7
                           : in_group(node.gid)  ? (node.mode >> 3) & 7
                                                 : node.mode & 7;
    return (granted & want) == want ? 0 : EACCES;
}

void sim_node_stat(const SIM_NODE &node, struct stat *st)
{
    *st = {};
    st->st_mode = S_IFCHR | (node.set ? node.mode : 0666);
    st->st_uid = node.uid;
    st->st_gid = node.gid;
    st->st_nlink = 1;
    st->st_rdev = makedev(99, 0);
}
