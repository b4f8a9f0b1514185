#include "base/account.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <vector>

#include "base/cfg.h"
#include "base/message.h"

namespace {

// The reentrant look-ups want a buffer; sysconf's hint may be too small for
// a group with many members, so it grows until the entry fits.
template <typename ENTRY, typename LOOKUP>
bool look_up(const char *name, ENTRY *entry, std::vector<char> *buffer, LOOKUP lookup, int *err)
{
    buffer->resize(1024);
    ENTRY *found = nullptr;
    while ((*err = lookup(name, entry, buffer->data(), buffer->size(), &found)) == ERANGE)
        buffer->resize(buffer->size() * 2);
    return found != nullptr;
}

// The system user and group the package makes and its service runs as.
constexpr const char *PACKAGE_GROUP = "vitrelune";

int find_user(const char *name, ACCOUNT *a)
{
    struct passwd pw;
    std::vector<char> buffer;
    int err = 0;
    CFG_PLACE place(nullptr, "User");
    if (!look_up(name, &pw, &buffer, getpwnam_r, &err)) {
        message(0, "user '%s' does not exist%s%s; expected the name of a system user (such as 'nobody')", name,
                err ? ": " : "", err ? strerror(err) : "");
        return -1;
    }
    a->user = pw.pw_name;
    a->uid = pw.pw_uid;
    a->gid = pw.pw_gid;
    if (a->uid == 0) {
        message(0, "user '%s' is root; expected an unprivileged user", name);
        return -1;
    }
    return 0;
}

int find_group(const char *name, ACCOUNT *a)
{
    struct group gr;
    std::vector<char> buffer;
    int err = 0;
    CFG_PLACE place(nullptr, "Group");
    if (!look_up(name, &gr, &buffer, getgrnam_r, &err)) {
        message(0, "group '%s' does not exist%s%s; expected the name of a group", name, err ? ": " : "",
                err ? strerror(err) : "");
        return -1;
    }
    a->group = gr.gr_name;
    a->gid = gr.gr_gid;
    return 0;
}

// The name of the user's own group, for messages.
std::string group_name(gid_t gid)
{
    struct group gr, *found = nullptr;
    std::vector<char> buffer(4096);
    if (getgrgid_r(gid, &gr, buffer.data(), buffer.size(), &found) == 0 && found) return gr.gr_name;
    return std::to_string(gid);
}

}  // namespace

int account_configured(ACCOUNT *account)
{
    CFG_TEXT user = cfg_text(nullptr, "User", nullptr);
    CFG_TEXT group = cfg_text(nullptr, "Group", nullptr);
    const bool has_user = user && *user, has_group = group && *group;
    if (!has_user && !has_group) return 0;
    if (!has_user) {
        CFG_PLACE place(nullptr, "Group");
        message(0, "'Group' is set but 'User' is not; expected both, or 'User' alone");
        return -1;
    }
    ACCOUNT a;
    if (find_user(user.get(), &a) != 0) return -1;
    if (has_group) {
        if (find_group(group.get(), &a) != 0) return -1;
    } else {
        a.group = group_name(a.gid);
    }
    *account = a;
    return 1;
}

bool account_daemon_group(gid_t gid)
{
    ACCOUNT a;
    const int configured = account_configured(&a);
    if (configured != 0) return configured == 1 && a.gid == gid;
    struct group gr;
    std::vector<char> buffer;
    int err = 0;
    return look_up(PACKAGE_GROUP, &gr, &buffer, getgrnam_r, &err) && gr.gr_gid == gid;
}
