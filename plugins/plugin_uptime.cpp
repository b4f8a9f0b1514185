#include "plugins/plugin_uptime.h"

#include "base/message.h"
#include "plugins/plugin_support.h"
#include "plugins/proc_file.h"
#include "runtime/qprintf.h"

#include <algorithm>
#include <string>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *UPTIME_FILE = "/proc/uptime";
constexpr int REUSE_MS = 100;
constexpr size_t READ_SIZE = 35;
constexpr size_t FORMAT_SIZE = 256;

std::string path = UPTIME_FILE;
int fd = -2;
double uptime = 0;
int64_t last_read_ns = 0;
char formatted[FORMAT_SIZE];

// Seconds since boot, or -1 when the file cannot be read or holds no number.
double parse_uptime(void)
{
    char buffer[READ_SIZE + 1];
    if (proc_fd_read(&fd, path.c_str(), buffer, sizeof(buffer)) < 0) return -1;
    char *end;
    double value = strtod(buffer, &end);
    return end == buffer ? -1 : value;
}

// The whole seconds, within what the formatter can count.
uint32_t whole_seconds(double seconds)
{
    if (!(seconds > 0)) return 0;
    if (seconds >= 4294967295.0) return UINT32_MAX;
    return uint32_t(seconds);
}

void my_uptime(RESULT *result, int argc, RESULT *argv[])
{
    if (argc > 1) {
        message(0, "uptime(): wrong number of parameters");
        return result_string(result, "");
    }
    if (fd == -2 || !cache_fresh(age_ms(last_read_ns), REUSE_MS)) {
        double value = parse_uptime();
        if (value < 0) {
            message(0, "parse(/proc/uptime) failed!");
            return result_string(result, "");
        }
        uptime = value;
        last_read_ns = clock_ns();
    }
    if (argc == 0) return result_number(result, uptime);
    result_string(result, struptime(whole_seconds(uptime), arg_string(argv[0])));
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "uptime", .func = my_uptime},
};

// The number a directive stands for, its width (2: zero-padded), or false.
bool directive(char c, uint32_t s, uint32_t *value, int *width)
{
    *width = 0;
    switch (c) {
    case 'd':
        *value = s / 86400;
        return true;
    case 'h':
        *value = s / 3600;
        return true;
    case 'm':
        *value = s / 60;
        return true;
    case 's':
        *value = s;
        return true;
    case 'H':
        *value = s / 3600 % 24;
        break;
    case 'M':
        *value = s / 60 % 60;
        break;
    case 'S':
        *value = s % 60;
        break;
    default:
        return false;
    }
    *width = 2;
    return true;
}

}  // namespace

// "%d days %H:%M:%S" at 93784 s gives "1 days 02:03:04"; "%x" stays "%x";
// a lone "%" at the end stays too.
const char *struptime(uint32_t seconds, const char *format)
{
    size_t len = 0;
    for (const char *p = format; *p && len < FORMAT_SIZE - 1; p++) {
        uint32_t value;
        int width;
        char number[16];
        if (*p != '%' || !p[1]) {
            formatted[len++] = *p;
        } else if (p[1] == '%') {
            formatted[len++] = '%';
            p++;
        } else if (directive(p[1], seconds, &value, &width)) {
            qprintf(number, sizeof(number), width ? "%02u" : "%u", value);
            size_t n = std::min(strlen(number), FORMAT_SIZE - 1 - len);
            memcpy(formatted + len, number, n);
            len += n;
            p++;
        } else {
            formatted[len++] = *p;
        }
    }
    formatted[len] = '\0';
    return formatted;
}

void plugin_uptime_set_path(const char *file)
{
    path = file ? file : UPTIME_FILE;
}

int plugin_init_uptime(void)
{
    AddFunctions(functions);
    return 0;
}

void plugin_exit_uptime(void)
{
    proc_fd_close(&fd);
    uptime = 0;
    last_read_ns = 0;
}
