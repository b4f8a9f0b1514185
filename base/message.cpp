#include "base/message.h"

#include "runtime/clock.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <syslog.h>
#include <vector>

int verbose_level = 0;
int running_foreground = 0;
int running_background = 0;
int message_place_first = 0;

namespace {

bool log_open = false;
message_sink_fn sink = nullptr;
const char *place_key = nullptr;
const char *place_where = nullptr;
int errors = 0;
std::vector<std::string> error_keys;  // the place of each error that had one

constexpr size_t TEXT_SIZE = 256;                // a message's own cut
constexpr size_t PLACED_SIZE = TEXT_SIZE + 512;  // with its place on top

// The same error or info line from the same place (its format, and the very
// same text) reaches the terminal and syslog at most once a minute, so no
// input can flood the log. What is held back is counted; the count is
// reported, naming the line, before the next other line, or before the same
// line when the minute is over. Debug lines and events are never held back.
// A test sink sees every line, as the callers said it.
constexpr int REPEAT_PLACES = 16;
constexpr int64_t REPEAT_WINDOW_NS = 60'000'000'000;

// How a line is routed: ordinary by its level, or one that is never held.
enum class KIND { ORDINARY, EVENT, NOTICE };

struct Repeat {
    const char *format;  // null: a free slot
    char text[PLACED_SIZE];
    int level;
    int64_t logged_ns;
    int held;
};

Repeat repeats[REPEAT_PLACES];
int next_victim = 0;
bool report_at_exit = false;

void emit(int level, KIND kind, const char *text);

void report_held(void)
{
    for (Repeat &r : repeats) {
        if (r.held == 0) continue;
        char note[PLACED_SIZE + 48];
        snprintf(note, sizeof(note), "last message repeated %d times: %s", r.held, r.text);
        r.held = 0;
        emit(r.level, KIND::ORDINARY, note);
    }
}

Repeat *repeat_slot(const char *format)
{
    for (Repeat &r : repeats)
        if (r.format == format) return &r;
    for (Repeat &r : repeats)
        if (!r.format) return &r;
    Repeat &r = repeats[next_victim];  // the places take turns when all are in use
    next_victim = (next_victim + 1) % REPEAT_PLACES;
    return &r;
}

// True when the line is held back as a repeat.
bool held_back(int level, KIND kind, const char *format, const char *text)
{
    Repeat *r = level <= 1 && kind == KIND::ORDINARY ? repeat_slot(format) : nullptr;
    int64_t now = clock_ns();
    if (r && r->format == format && strcmp(r->text, text) == 0 && now - r->logged_ns < REPEAT_WINDOW_NS) {
        r->held++;
        // A count still held when the program ends is not lost.
        if (!report_at_exit) report_at_exit = atexit(report_held) == 0;
        return true;
    }
    report_held();
    if (r) {
        *r = Repeat{.format = format, .text = {}, .level = level, .logged_ns = now, .held = 0};
        snprintf(r->text, sizeof(r->text), "%s", text);
    }
    return false;
}

int syslog_priority(int level, KIND kind)
{
    if (kind == KIND::NOTICE) return LOG_NOTICE;
    if (level <= 0) return LOG_ERR;
    if (level == 1) return LOG_INFO;
    return LOG_DEBUG;
}

void emit(int level, KIND kind, const char *text)
{
    if (!running_background) {
        FILE *stream = level <= 0 && kind != KIND::NOTICE ? stderr : stdout;
        fprintf(stream, "%s\n", text);
        fflush(stream);
    }
    if (running_foreground) return;
    if (!log_open) {
        openlog("Vitrelune", LOG_PID, LOG_USER);
        log_open = true;
    }
    // The text is data, never a format: a "%" in it reaches syslog as typed.
    syslog(syslog_priority(level, kind), "%s", text);
}

void produce(int level, KIND kind, const char *format, va_list ap)
{
    char buffer[TEXT_SIZE];
    vsnprintf(buffer, sizeof(buffer), format, ap);
    // The text keeps its own cut; the place comes on top of it.
    char placed[PLACED_SIZE];
    const char *line = buffer;
    if (level <= 0 && place_key) {
        if (message_place_first)
            snprintf(placed, sizeof(placed), "%s: %s: %s", place_where, place_key, buffer);
        else
            snprintf(placed, sizeof(placed), "%s (%s, %s)", buffer, place_key, place_where);
        line = placed;
    }
    if (sink) {
        sink(level, line);
        return;
    }
    if (!held_back(level, kind, format, line)) emit(level, kind, line);
}

}  // namespace

void message_set_sink(message_sink_fn fn)
{
    sink = fn;
    for (Repeat &r : repeats) r = Repeat{};  // a new sink starts a new log
    next_victim = 0;
}

void message_set_place(const char *key, const char *where)
{
    place_key = key && where ? key : nullptr;
    place_where = key && where ? where : nullptr;
}

const char *message_place_key(void)
{
    return place_key;
}

const char *message_place_where(void)
{
    return place_where;
}

int message_errors(void)
{
    return errors;
}

void message_reset_errors(void)
{
    errors = 0;
    error_keys.clear();
}

bool message_error_in(const char *section)
{
    const size_t len = strlen(section);
    for (const std::string &key : error_keys)
        if (strncasecmp(key.c_str(), section, len) == 0 && (key[len] == '.' || key[len] == '\0')) return true;
    return false;
}

void message(int level, const char *format, ...)
{
    if (level <= 0) {
        errors++;
        if (place_key && message_place_first) error_keys.emplace_back(place_key);
    }
    if (level > verbose_level) return;
    va_list ap;
    va_start(ap, format);
    produce(level, KIND::ORDINARY, format, ap);
    va_end(ap);
}

void message_event(int level, const char *format, ...)
{
    if (level <= 0) errors++;
    if (level > verbose_level) return;
    va_list ap;
    va_start(ap, format);
    produce(level, KIND::EVENT, format, ap);
    va_end(ap);
}

void message_notice(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    produce(1, KIND::NOTICE, format, ap);
    va_end(ap);
}

void message_warning(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    produce(0, KIND::ORDINARY, format, ap);
    va_end(ap);
}
