#include "plugins/plugin_loadavg.h"

#include "base/message.h"
#include "plugins/plugin_support.h"
#include "plugins/proc_file.h"

#include <string>
#include <cstdlib>

namespace {

constexpr const char *LOADAVG_FILE = "/proc/loadavg";
constexpr int REUSE_MS = 10;
constexpr size_t READ_SIZE = 64;

std::string path = LOADAVG_FILE;
int fd = -2;
double load[3];
int nload = -1;  // numbers parsed by the last read; -1 none or failed
int64_t last_read_ns = 0;

// "0.52 0.58 0.59 1/123 4567": three numbers, or -1.
int parse_loadavg(void)
{
    char buffer[READ_SIZE + 1];
    int len = proc_fd_read(&fd, path.c_str(), buffer, sizeof(buffer));
    if (len <= 0) return -1;
    buffer[len - 1] = '\0';  // the line's newline
    const char *p = buffer;
    for (double &value : load) {
        char *end;
        value = strtod(p, &end);
        if (end == p) return -1;
        p = end;
    }
    return 3;
}

void my_loadavg(RESULT *result, RESULT *arg)
{
    if (nload == -1 || !cache_fresh(age_ms(last_read_ns), REUSE_MS)) {
        nload = parse_loadavg();
        if (nload == -1) {
            message(0, "getloadavg() failed!");
            return result_string(result, "");
        }
        last_read_ns = clock_ns();
    }
    int index = R2I(arg);
    if (index < 1 || index > nload) {
        message(0, "loadavg(%d): index out of range!", index);
        return result_string(result, "");
    }
    result_number(result, load[index - 1]);
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "loadavg", .func = my_loadavg},
};

}  // namespace

void plugin_loadavg_set_path(const char *file)
{
    path = file ? file : LOADAVG_FILE;
}

int plugin_init_loadavg(void)
{
    AddFunctions(functions);
    return 0;
}

void plugin_exit_loadavg(void)
{
    proc_fd_close(&fd);
    nload = -1;
    last_read_ns = 0;
}
