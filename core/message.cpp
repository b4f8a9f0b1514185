#include "core/message.h"

#include <cstdarg>
#include <cstdio>
#include <syslog.h>

int verbose_level = 0;
int running_foreground = 0;
int running_background = 0;

namespace {

bool log_open = false;
message_sink_fn sink = nullptr;

int syslog_priority(int level)
{
    if (level <= 0) return LOG_ERR;
    if (level == 1) return LOG_INFO;
    return LOG_DEBUG;
}

}  // namespace

void message_set_sink(message_sink_fn fn)
{
    sink = fn;
}

void message(int level, const char *format, ...)
{
    if (level > verbose_level) return;

    char buffer[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(buffer, sizeof(buffer), format, ap);
    va_end(ap);

    if (sink) {
        sink(level, buffer);
        return;
    }
    if (!running_background) {
        FILE *stream = level <= 0 ? stderr : stdout;
        fprintf(stream, "%s\n", buffer);
        fflush(stream);
    }
    if (running_foreground) return;
    if (!log_open) {
        openlog("Vitrelune", LOG_PID, LOG_USER);
        log_open = true;
    }
    // The text is data, never a format: a "%" in it reaches syslog as typed.
    syslog(syslog_priority(level), "%s", buffer);
}
