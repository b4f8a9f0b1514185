#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <string>
#include <unistd.h>

#include "drivers/bus/device_access.h"

// The hint names the node and the group that would let the user in; a node
// of root's group names the group the installed udev rules give it.
TEST(DeviceAccess, NamesTheNodeAndTheGroup)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the node a group";
    char dir[] = "/tmp/device-access-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string node = std::string(dir) + "/parport0";
    std::ofstream(node) << "";
    const struct group *nogroup = getgrnam("nogroup");
    ASSERT_NE(nogroup, nullptr);
    const gid_t other = nogroup->gr_gid;
    const std::string mine = "; " + node +
                             " is root's alone: give it group 'lp' (the udev rule installed with "
                             "vitrelune does) and join that group, or run as root";
    const struct {
        int err;
        gid_t gid;
        std::string hint;
    } cases[] = {
        {EACCES, other, "; join group 'nogroup' (it owns " + node + ") or run as root"},
        {EPERM, other, "; join group 'nogroup' (it owns " + node + ") or run as root"},
        {EACCES, 0, mine},
        {ENOENT, other, ""},
        {EBUSY, 0, ""},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(chown(node.c_str(), 0, c.gid), 0);
        EXPECT_EQ(device_access_hint(c.err, node.c_str(), "lp"), c.hint) << c.err << " " << c.gid;
    }
    // A node that is not there at all is still named, with the usual group.
    const std::string gone = std::string(dir) + "/i2c-9";
    EXPECT_EQ(device_access_hint(EACCES, gone.c_str(), "i2c"),
              "; " + gone +
                  " is root's alone: give it group 'i2c' (the udev rule installed with vitrelune does) "
                  "and join that group, or run as root");
    unlink(node.c_str());
    rmdir(dir);
}
