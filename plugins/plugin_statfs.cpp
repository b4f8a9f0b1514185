#include "plugins/plugin_statfs.h"

#include "base/message.h"
#include "plugins/plugin_support.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/vfs.h>

namespace {

struct STATFS_FIELD {
    const char *name;
    double (*value)(const struct statfs &);
};

// Counts are given whole: a file system past 2^32 blocks reads right.
const STATFS_FIELD FIELDS[] = {
    {"type", [](const struct statfs &s) { return double(s.f_type); }},
    {"bsize", [](const struct statfs &s) { return double(s.f_bsize); }},
    {"blocks", [](const struct statfs &s) { return double(s.f_blocks); }},
    {"bfree", [](const struct statfs &s) { return double(s.f_bfree); }},
    {"bavail", [](const struct statfs &s) { return double(s.f_bavail); }},
    {"files", [](const struct statfs &s) { return double(s.f_files); }},
    {"ffree", [](const struct statfs &s) { return double(s.f_ffree); }},
    {"namelen", [](const struct statfs &s) { return double(s.f_namelen); }},
};

void my_statfs(RESULT *result, RESULT *arg1, RESULT *arg2)
{
    const char *path = arg_string(arg1);
    const char *field = arg_string(arg2);
    struct statfs buf;
    if (statfs(path, &buf) != 0) {
        message(0, "statfs(%s) failed: %s", path, strerror(errno));
        return result_string(result, "");
    }
    for (const STATFS_FIELD &f : FIELDS)
        if (strcasecmp(f.name, field) == 0) return result_number(result, f.value(buf));
    message(0, "statfs: unknown field '%s'", field);
    result_number(result, -1);
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "statfs", .func = my_statfs},
};

}  // namespace

int plugin_init_statfs(void)
{
    AddFunctions(functions);
    return 0;
}

void plugin_exit_statfs(void) {}
