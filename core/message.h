// The one logging entry point of the whole system. Routes each line by level
// and run mode to the terminal, to syslog, or both. Everyone calls it.
#pragma once

extern int verbose_level;       // raised by each -v
extern int running_foreground;  // non-zero: stay attached, terminal only
extern int running_background;  // 1 once detached and holding the PID file

// Level 0 error, 1 info, 2 debug. No newline in the format; it is added here.
void message(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Test seam: when set, every produced line goes to the sink instead of the
// terminal and syslog. Null restores normal routing.
using message_sink_fn = void (*)(int level, const char *text);
void message_set_sink(message_sink_fn sink);
