#include "drivers/bus/device_access.h"

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>

std::string device_access_hint(int err, const char *path, const char *usual_group)
{
    if (err != EACCES && err != EPERM) return "";
    struct stat st;
    const struct group *g = stat(path, &st) == 0 ? getgrgid(st.st_gid) : nullptr;
    if (g && st.st_gid != 0)
        return std::string("; join group '") + g->gr_name + "' (it owns " + path + ") or run as root";
    return std::string("; ") + path + " is root's alone: give it group '" + usual_group +
           "' (the udev rule installed with vitrelune does) and join that group, or run as root";
}
