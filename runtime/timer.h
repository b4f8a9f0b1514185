// The timer table that drives the main loop: widgets and drivers register
// callbacks; the main loop runs what is due and sleeps until the next one.
#pragma once
#include <ctime>

using timer_callback_fn = void (*)(void *data);

// interval in milliseconds. A one-shot timer runs once, interval from now; a
// periodic one runs at once, then at every multiple of interval on the
// monotonic clock, skipping those it missed. 0 always.
int timer_add(timer_callback_fn callback, void *data, int interval, int one_shot);
// A one-shot timer of callback and data, interval from now, in place of the
// one still pending: however often it is set (from its own callback too),
// at most one waits. 0 always.
int timer_set(timer_callback_fn callback, void *data, int interval);
// Runs every due timer; 0 with delay until the next one, -1 when none is left.
int timer_process(struct timespec *delay);

// Work the callbacks of one pass share, done once after all of them: a
// display sends the cells they changed together. Asked for during a pass, fn
// runs once when its due timers have run (asking twice still runs it once);
// false outside a pass, where the caller does the work itself.
using timer_pass_fn = void (*)(void);
bool timer_after_pass(timer_pass_fn fn);
void timer_exit(void);
