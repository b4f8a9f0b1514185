#include "base/trusted_dirs.h"

#include "base/message.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name as given, made absolute, fits: the working directory and a name
// open() accepted are each shorter than PATH_MAX.
constexpr size_t PATH_SIZE = 2 * PATH_MAX + 2;

// The real path of what fd refers to (without /proc, the name's real path)
// in path; false if there is none. No allocation: file::readline checks on
// every call.
bool real_path(int fd, const char *file, char (&path)[PATH_SIZE])
{
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, PATH_MAX - 1);
    if (n > 0 && path[0] == '/') {
        path[n] = '\0';
        return true;
    }
    return realpath(file, path) != nullptr;
}

bool trusted_owner(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

int check_dir(const char *dir, const struct stat &st, const char *file)
{
    int error = 0;
    if (!trusted_owner(st.st_uid)) {
        message(0, "security error: directory '%s' of '%s' belongs to user %u; make it root's (chown root '%s')", dir,
                file, unsigned(st.st_uid), dir);
        error = -1;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) {
        message(0, "security error: group or others can write directory '%s' of '%s'; chmod go-w '%s'", dir, file, dir);
        error = -1;
    }
    return error;
}

// Calls visit for each directory of the absolute path, "/" first; a double
// slash adds none. path is cut at each slash in turn and mended after.
template <typename Visit>
void for_each_directory(char *path, Visit visit)
{
    visit("/");
    for (char *slash = strchr(path + 1, '/'); slash; slash = strchr(slash + 1, '/')) {
        if (slash[-1] == '/') continue;
        *slash = '\0';
        visit(static_cast<const char *>(path));
        *slash = '/';
    }
}

// Whether dir is one of the directories of the real path real.
bool directory_of(const char *real, const char *dir)
{
    size_t len = strlen(dir);
    return strcmp(dir, "/") == 0 || (strncmp(real, dir, len) == 0 && real[len] == '/');
}

int check_real(char *real, const char *file)
{
    int error = 0;
    for_each_directory(real, [&](const char *dir) {
        struct stat st;
        // Gone meanwhile: the file was read from fd anyway.
        if (stat(dir, &st) == 0 && check_dir(dir, st, file) != 0) error = -1;
    });
    return error;
}

// A link on the way is followed, so what lies beyond it is not on the real
// path: whoever could write there, or made the link, chose the file.
int check_written(char *written, const char *real, const char *file)
{
    int error = 0;
    for_each_directory(written, [&](const char *dir) {
        struct stat st;
        if (directory_of(real, dir) || lstat(dir, &st) != 0) return;
        if (!S_ISLNK(st.st_mode)) {
            if (check_dir(dir, st, file) != 0) error = -1;
        } else if (!trusted_owner(st.st_uid)) {
            message(0, "security error: link '%s' on the way to '%s' belongs to user %u; remove it", dir, file,
                    unsigned(st.st_uid));
            error = -1;
        }
    });
    return error;
}

// The name as given, absolute, in path; false if it cannot be had.
bool written_path(const char *file, char (&path)[PATH_SIZE])
{
    if (file[0] == '/') return size_t(snprintf(path, sizeof(path), "%s", file)) < sizeof(path);
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof(cwd)) && size_t(snprintf(path, sizeof(path), "%s/%s", cwd, file)) < sizeof(path);
}

}  // namespace

int trusted_dirs_check(int fd, const char *file)
{
    char real[PATH_SIZE];
    if (!real_path(fd, file, real)) return 0;
    int error = check_real(real, file);
    char written[PATH_SIZE];
    if (written_path(file, written) && check_written(written, real, file) != 0) error = -1;
    return error;
}
