#include "plugins/plugin_apm.h"

#include "base/message.h"
#include "plugins/plugin_support.h"
#include "runtime/hash.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *APM_FILE = "/proc/apm";
constexpr int REUSE_MS = 10;
constexpr size_t READ_SIZE = 128;  // at most 127 bytes are read

// The blank-separated values of the file, in order.
const char *const FIELDS[] = {"driver_version", "bios_version",    "bios_flags",        "line_status", "battery_status",
                              "battery_flag",   "battery_percent", "battery_remaining", "time_units"};

std::string path = APM_FILE;
int fd = -2;  // -2 not yet opened, -1 failed (not opened again)
HASH APM;

// A descriptor that failed is closed and kept at -1: later refreshes fail
// at the seek, as a missing file does.
bool fail(const char *what)
{
    message(0, "%s(/proc/apm) failed: %s", what, strerror(errno));
    if (fd >= 0) close(fd);
    fd = -1;
    return false;
}

bool parse_apm(void)
{
    if (cache_fresh(hash_age(&APM, nullptr), REUSE_MS)) return true;
    if (fd == -2) {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            message(0, "open(/proc/apm) failed: %s", strerror(errno));
            fd = -1;
            return false;
        }
    }
    if (lseek(fd, 0, SEEK_SET) == -1) return fail("lseek");
    char buffer[READ_SIZE];
    ssize_t len = read(fd, buffer, READ_SIZE - 1);
    if (len < 0) return fail("read");
    buffer[len] = '\0';
    char *save = nullptr;
    char *value = strtok_r(buffer, " \n", &save);
    for (const char *field : FIELDS) {
        if (!value) break;
        hash_put(&APM, field, value);
        value = strtok_r(nullptr, " \n", &save);
    }
    return true;
}

void my_apm(RESULT *result, RESULT *arg)
{
    if (!parse_apm()) return result_string(result, "");
    result_string(result, hash_get(&APM, arg_string(arg), nullptr));
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "apm", .func = my_apm},
};

}  // namespace

void plugin_apm_set_path(const char *file)
{
    path = file ? file : APM_FILE;
}

int plugin_init_apm(void)
{
    hash_create(&APM);
    AddFunctions(functions);
    return 0;
}

void plugin_exit_apm(void)
{
    if (fd >= 0) close(fd);
    fd = -2;
    hash_destroy(&APM);
}
