#include "plugins/plugin_file.h"

#include "base/message.h"
#include "base/trusted_dirs.h"
#include "plugins/plugin_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t LINE_SIZE = 80;  // at most 79 characters of a line

char data[FILE_READ_LIMIT];

bool trusted_owner(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

// In a directory that others can write (a sticky one: any other is refused
// with the directories), any local user may put a file there: only one of
// root's or the daemon's own is believed.
bool planted(const char *path, const struct stat &opened)
{
    char copy[4096];
    snprintf(copy, sizeof(copy), "%s", path);
    struct stat dir;
    if (stat(dirname(copy), &dir) != 0 || !(dir.st_mode & S_IWOTH) || trusted_owner(opened.st_uid)) return false;
    message(0, "readline couldn't open file '%s': it belongs to user %u and lies in a directory others can write", path,
            unsigned(opened.st_uid));
    return true;
}

// A descriptor of the regular file itself, -1 after a message. The last
// name is never followed: a link is somebody's choice of what is shown.
// Never waits in open(): a FIFO would hold the display up for ever, a
// device or a directory has no lines to give.
int open_regular(const char *path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            message(0, "readline couldn't open file '%s': it is a symbolic link; name the file itself", path);
        else
            message(0, "readline couldn't open file '%s'", path);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        message(0, "readline couldn't open file '%s': not a regular file", path);
    } else if (!planted(path, st) && trusted_dirs_check(fd, path) == 0) {
        return fd;
    }
    close(fd);
    return -1;
}

// The file's first bytes, up to the limit; -1 on a read error.
ssize_t read_start(int fd)
{
    size_t len = 0;
    while (len < sizeof(data)) {
        ssize_t n = read(fd, data + len, sizeof(data) - len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        len += size_t(n);
    }
    return ssize_t(len);
}

// Line n (from 1) of the len bytes read, cut before its first CR or LF and
// to LINE_SIZE - 1 characters. The lines found, up to n; *complete is false
// when the bytes end inside the lines counted, in a file that goes on.
int find_line(size_t len, bool more, int n, char *line, bool *complete)
{
    const char *p = data, *end = data + len;
    int lines = 0;
    *complete = true;
    while (lines < n && p < end) {
        const char *newline = static_cast<const char *>(memchr(p, '\n', size_t(end - p)));
        const char *stop = newline ? newline : end;
        if (!newline && more) {
            *complete = false;
            break;
        }
        const char *cr = static_cast<const char *>(memchr(p, '\r', size_t(stop - p)));
        size_t cut = std::min(size_t((cr ? cr : stop) - p), LINE_SIZE - 1);
        memcpy(line, p, cut);
        line[cut] = '\0';
        lines++;
        p = newline ? newline + 1 : end;
    }
    if (lines < n && p == end && more) *complete = false;
    return lines;
}

void my_readline(RESULT *result, RESULT *arg1, RESULT *arg2)
{
    const char *path = arg_string(arg1);
    int wanted = R2I(arg2);
    int fd = open_regular(path);
    if (fd < 0) return result_string(result, "");
    ssize_t len = read_start(fd);
    char probe;
    bool more = len == ssize_t(sizeof(data)) && read(fd, &probe, 1) == 1;
    close(fd);
    if (len < 0) {
        message(0, "readline couldn't read file '%s': %s", path, strerror(errno));
        return result_string(result, "");
    }
    if (wanted <= 0) return result_string(result, "");
    char line[LINE_SIZE] = "";
    bool complete;
    int lines = find_line(size_t(len), more, wanted, line, &complete);
    if (!complete) {
        message(0, "readline requested line %d of '%s', which does not end within its first %zu bytes", wanted, path,
                sizeof(data));
        return result_string(result, "");
    }
    if (lines < wanted) {
        message(0, "readline requested line %d but file only had %d lines", wanted, lines);
        return result_string(result, "");
    }
    result_string(result, line);
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "file::readline", .func = my_readline},
};

}  // namespace

int plugin_init_file(void)
{
    AddFunctions(functions);
    return 0;
}

void plugin_exit_file(void) {}
