// The one logging entry point of the whole system. Routes each line by level
// and run mode to the terminal, to syslog, or both. Everyone calls it.
#pragma once

extern int verbose_level;       // raised by each -v
extern int running_foreground;  // non-zero: stay attached, terminal only
extern int running_background;  // 1 once detached and holding the PID file

// Level 0 error, 1 info, 2 debug. No newline in the format; it is added here.
void message(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The key the next error lines are about ("Display:LCD.Size") and where it
// was written ("/etc/vitrelune.conf:14"); null clears. CFG_PLACE sets it.
void message_set_place(const char *key, const char *where);
const char *message_place_key(void);
const char *message_place_where(void);
// -t: each error line is "where: key: text" instead of "text (key, where)".
extern int message_place_first;
// Level-0 lines produced so far, warnings excluded: the check's verdict.
int message_errors(void);
// Starts that count and the places of message_error_in afresh (each check).
void message_reset_errors(void);
// True when one of them was about a key of section (placed by CFG_PLACE);
// kept while checking only.
bool message_error_in(const char *section);
// A level-0 line that does not count as an error.
void message_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A verdict or a change of state (a reload refused, a display lost or back):
// as message(), but never held back as a repeat, however often it comes.
void message_event(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// What every run shows, -v or not, that is no error (a reload that took
// place): standard output, syslog priority LOG_NOTICE; never held back.
void message_notice(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Test seam: when set, every produced line goes to the sink instead of the
// terminal and syslog. Null restores normal routing.
using message_sink_fn = void (*)(int level, const char *text);
void message_set_sink(message_sink_fn sink);
