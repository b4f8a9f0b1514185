#include "runtime/timer.h"

#include <cstdint>
#include <vector>

#include "base/message.h"
#include "runtime/clock.h"

namespace {

struct TIMER {
    timer_callback_fn callback;  // null: the slot only keeps time
    void *data;
    int64_t when;  // next due time, monotonic microseconds
    int interval;  // milliseconds
    int one_shot;
    int active;
};

// Only grows; inactive slots are reused. O(N) scans, since a display has a
// few dozen timers at most.
std::vector<TIMER> Timers;

// Asked for by the callbacks of the pass running now. The vector keeps its
// capacity, so a steady pass allocates nothing.
std::vector<timer_pass_fn> AfterPass;
bool InPass = false;
size_t Running = SIZE_MAX;  // the slot whose callback runs now: it ends with the call

// Due times and delays are whole microseconds: a plain integer needs no
// carries between seconds and microseconds.
int64_t now_us(void)
{
    return clock_ns() / 1000;
}

TIMER *free_slot(void)
{
    for (auto &t : Timers)
        if (!t.active) return &t;
    Timers.push_back({});
    return &Timers.back();
}

// A periodic timer's due times are the multiples of its interval on the
// monotonic clock: its period never stretches by the time a pass starts late
// or takes, so a clock showing seconds neither skips nor repeats one, and
// timers whose intervals divide each other wake the loop together. Periods
// missed by more than a whole interval are dropped, not caught up. The first
// run stays at once, wherever it falls.
int64_t next_due(const TIMER &t, int64_t now)
{
    const int64_t period = int64_t(t.interval) * 1000;
    if (period <= 0) return now + period;
    return (now / period + 1) * period;
}

// Fires every due slot. The length is re-read and the slot re-fetched after
// each call, because a callback may add timers and so move the table.
void run_due(int64_t now)
{
    for (size_t i = 0; i < Timers.size(); ++i) {
        if (!Timers[i].active || Timers[i].when > now) continue;
        Running = i;
        if (Timers[i].callback) Timers[i].callback(Timers[i].data);
        Running = SIZE_MAX;
        TIMER &t = Timers[i];
        if (t.one_shot) {
            t.active = 0;
        } else {
            t.when = next_due(t, now);
        }
    }
}

// Run once the pass is over, so what they do themselves is done at once
// rather than asked for again.
void run_after_pass(void)
{
    for (size_t i = 0; i < AfterPass.size(); ++i) AfterPass[i]();
    AfterPass.clear();
}

const TIMER *earliest(void)
{
    const TIMER *next = nullptr;
    for (const auto &t : Timers)
        if (t.active && (!next || next->when > t.when)) next = &t;
    return next;
}

}  // namespace

int timer_add(timer_callback_fn callback, void *data, int interval, int one_shot)
{
    TIMER *t = free_slot();
    *t = {
        .callback = callback,
        .data = data,
        .when = now_us() + (one_shot ? int64_t(interval) * 1000 : 0),
        .interval = interval,
        .one_shot = one_shot,
        .active = 1,
    };
    return 0;
}

int timer_set(timer_callback_fn callback, void *data, int interval)
{
    for (size_t i = 0; i < Timers.size(); ++i) {
        TIMER &t = Timers[i];
        if (i == Running || !t.active || !t.one_shot || t.callback != callback || t.data != data) continue;
        t.when = now_us() + int64_t(interval) * 1000;
        t.interval = interval;
        return 0;
    }
    return timer_add(callback, data, interval, 1);
}

int timer_process(struct timespec *delay)
{
    int64_t now = now_us();
    if (Timers.empty()) {
        message(0, "huh? not one single timer to process? dazed and confused...");
        return -1;
    }
    InPass = true;
    run_due(now);
    InPass = false;
    run_after_pass();
    now = now_us();  // the sleep ends at the due time, however long the callbacks took
    const TIMER *next = earliest();
    if (!next) {
        message(0, "huh? not one single timer left? dazed and confused...");
        return -1;
    }
    // Callbacks that outlasted the next due time, or a negative interval, put
    // it behind the clock; ppoll would refuse the negative delay, so it
    // becomes no sleep at all.
    int64_t wait = next->when > now ? next->when - now : 0;
    delay->tv_sec = wait / 1000000;
    delay->tv_nsec = wait % 1000000 * 1000;
    return 0;
}

bool timer_after_pass(timer_pass_fn fn)
{
    if (!InPass) return false;
    for (timer_pass_fn asked : AfterPass)
        if (asked == fn) return true;
    AfterPass.push_back(fn);
    return true;
}

void timer_exit(void)
{
    Timers.clear();
    Timers.shrink_to_fit();
    AfterPass.clear();
    AfterPass.shrink_to_fit();
    InPass = false;
}
