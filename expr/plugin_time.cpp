// Wall-clock time and its formatting, in local time or a named zone. These
// are the only expression functions that read the wall clock.
#include "expr/plugin.h"
#include "expr/symbols.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// strftime output longer than this gives the empty string.
constexpr size_t MAX_TIME_TEXT = 255;

void my_time(RESULT *result)
{
    double now = static_cast<double>(::time(nullptr));
    SetResult(&result, RESULT_NUMBER, &now);
}

// Formats the integer part of when in the current time zone; the empty
// string when it is no representable time or the text does not fit.
void format_time(RESULT *result, RESULT *format, RESULT *when)
{
    char text[MAX_TIME_TEXT + 1] = "";
    double seconds = trunc(R2N(when));
    const char *pattern = R2S(format);
    struct tm tm;
    // Far beyond any calendar localtime can express, and safe to convert.
    if (pattern && std::fabs(seconds) < 1e15) {
        time_t t = static_cast<time_t>(seconds);
        if (localtime_r(&t, &tm) && strftime(text, sizeof(text), pattern, &tm) == 0) text[0] = '\0';
    }
    SetResult(&result, RESULT_STRING, text);
}

void my_strftime(RESULT *result, RESULT *format, RESULT *when)
{
    tzset();
    format_time(result, format, when);
}

// TZ is switched for the one call and then restored (or removed) as it was.
void my_strftime_tz(RESULT *result, RESULT *format, RESULT *when, RESULT *zone)
{
    const char *old = getenv("TZ");
    std::string saved = old ? old : "";
    const char *name = R2S(zone);
    setenv("TZ", name ? name : "", 1);
    tzset();
    format_time(result, format, when);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

const FUNCTION_DEF Functions[] = {
    {"time", 0, my_time},
    {"strftime", 2, my_strftime},
    {"strftime_tz", 3, my_strftime_tz},
};

}  // namespace

int plugin_init_time(void)
{
    return AddFunctions(Functions);
}

void plugin_exit_time(void)
{
}
