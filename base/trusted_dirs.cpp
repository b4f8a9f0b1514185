#include "base/trusted_dirs.h"

#include "base/message.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

bool trusted_owner(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

int check_dir(const std::string &dir, const struct stat &st, const char *file)
{
    int error = 0;
    if (!trusted_owner(st.st_uid)) {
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

// The directories of path, "/" first.
std::vector<std::string> directories(const std::string &path)
{
    std::vector<std::string> dirs{"/"};
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (path[slash - 1] != '/') dirs.push_back(path.substr(0, slash));
    return dirs;
}

int check_real(const std::string &real, const char *file)
{
    int error = 0;
    for (const std::string &dir : directories(real)) {
        struct stat st;
        // Gone meanwhile: the file was read from fd anyway.
        if (stat(dir.c_str(), &st) == 0 && check_dir(dir, st, file) != 0) error = -1;
    }
    return error;
}

// A link on the way is followed, so what lies beyond it is not on the real
// path: whoever could write there, or made the link, chose the file.
int check_written(const std::string &written, const std::string &real, const char *file)
{
    const std::vector<std::string> checked = directories(real);
    int error = 0;
    for (const std::string &dir : directories(written)) {
        struct stat st;
        if (std::find(checked.begin(), checked.end(), dir) != checked.end() || lstat(dir.c_str(), &st) != 0) continue;
        if (!S_ISLNK(st.st_mode)) {
            if (check_dir(dir, st, file) != 0) error = -1;
        } else if (!trusted_owner(st.st_uid)) {
            message(0, "security error: link '%s' on the way to '%s' belongs to user %u; remove it", dir.c_str(), file,
                    unsigned(st.st_uid));
            error = -1;
        }
    }
    return error;
}

// The name as given, absolute.
std::string written_path(const char *file)
{
    if (file[0] == '/') return file;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof(cwd)) ? std::string(cwd) + "/" + file : std::string();
}

}  // namespace

int trusted_dirs_check(int fd, const char *file)
{
    std::string real = real_path(fd, file);
    if (real.empty()) return 0;
    int error = check_real(real, file);
    std::string written = written_path(file);
    if (!written.empty() && check_written(written, real, file) != 0) error = -1;
    return error;
}
