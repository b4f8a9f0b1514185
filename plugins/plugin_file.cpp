#include "plugins/plugin_file.h"

#include "base/message.h"
#include "plugins/plugin_support.h"
#include "plugins/proc_file.h"

#include <cstring>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t LINE_SIZE = 80;  // at most 79 characters of a line

bool trusted_owner(uid_t uid)
{
    return uid == 0 || uid == geteuid();
}

// In a directory that others can write, any local user may put a file or a
// link at the path: only one of root's or the daemon's own is believed.
bool planted(const char *path, const struct stat *opened)
{
    char copy[4096];
    snprintf(copy, sizeof(copy), "%s", path);
    struct stat dir, entry;
    if (stat(dirname(copy), &dir) != 0 || !(dir.st_mode & S_IWOTH)) return false;
    uid_t owner = opened ? opened->st_uid : (lstat(path, &entry) == 0 ? entry.st_uid : 0);
    if (trusted_owner(owner)) return false;
    message(0, "readline couldn't open file '%s': it belongs to user %u and lies in a directory others can write", path,
            unsigned(owner));
    return true;
}

// Only a regular file is read: a FIFO would hold the display up for ever,
// a device or a directory has no lines to give. Never waits in open().
FILE *open_regular(const char *path)
{
    if (planted(path, nullptr)) return nullptr;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        message(0, "readline couldn't open file '%s'", path);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        message(0, "readline couldn't open file '%s': not a regular file", path);
    } else if (!planted(path, &st)) {
        if (FILE *file = fdopen(fd, "r")) return file;
        message(0, "readline couldn't open file '%s'", path);
    }
    close(fd);
    return nullptr;
}

void my_readline(RESULT *result, RESULT *arg1, RESULT *arg2)
{
    const char *path = arg_string(arg1);
    int wanted = R2I(arg2);
    FILE *file = open_regular(path);
    if (!file) return result_string(result, "");
    char line[LINE_SIZE] = "";
    int lines = 0;
    while (lines < wanted && proc_file_line(file, line, sizeof(line))) lines++;
    fclose(file);
    if (wanted <= 0) return result_string(result, "");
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
