#include "base/trusted_dirs.h"

#include "base/message.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The real path of what fd refers to; without /proc, the name's real path.
std::string real_path(int fd, const char *file)
{
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof(path) - 1);
    if (n > 0 && path[0] == '/') return std::string(path, size_t(n));
    char *resolved = realpath(file, nullptr);
    std::string result = resolved ? resolved : "";
    free(resolved);
    return result;
}

int check_dir(const std::string &dir, const char *file)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return 0;  // gone meanwhile: the file was read from fd anyway
    int error = 0;
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        message(0, "security error: directory '%s' of '%s' belongs to user %u; make it root's (chown root '%s')",
                dir.c_str(), file, unsigned(st.st_uid), dir.c_str());
        error = -1;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
        message(0, "security error: group or others can write directory '%s' of '%s'; chmod go-w '%s'", dir.c_str(),
                file, dir.c_str());
        error = -1;
    }
    return error;
}

}  // namespace

int trusted_dirs_check(int fd, const char *file)
{
    std::string path = real_path(fd, file);
    if (path.empty()) return 0;
    int error = 0;
    for (size_t slash = path.rfind('/'); slash != std::string::npos; slash = path.rfind('/', slash - 1)) {
        if (check_dir(slash ? path.substr(0, slash) : "/", file) != 0) error = -1;
        if (slash == 0) break;
    }
    return error;
}
