#include "runtime/timer.h"

#include <sys/time.h>
#include <vector>

#include "core/message.h"
#include "runtime/clock.h"

namespace {

struct TIMER {
    timer_callback_fn callback;  // null: the slot only keeps time
    void *data;
    struct timeval when;         // next due time, monotonic
    int interval;                // milliseconds
    int one_shot;
    int active;
};

// Only grows; inactive slots are reused. O(N) scans, since a display has a
// few dozen timers at most.
std::vector<TIMER> Timers;

void timeval_add_ms(struct timeval *tv, int ms)
{
    tv->tv_sec += ms / 1000;
    tv->tv_usec += (ms % 1000) * 1000;
    if (tv->tv_usec > 999999) {
        tv->tv_usec -= 1000000;
        tv->tv_sec++;
    } else if (tv->tv_usec < 0) {  // a negative interval from a bad configuration
        tv->tv_usec += 1000000;
        tv->tv_sec--;
    }
}

bool timeval_later(const struct timeval &a, const struct timeval &b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_usec > b.tv_usec;
}

TIMER *free_slot(void)
{
    for (auto &t : Timers)
        if (!t.active) return &t;
    Timers.push_back({});
    return &Timers.back();
}

// Fires every due slot. The length is re-read and the slot re-fetched after
// each call, because a callback may add timers and so move the table.
void run_due(const struct timeval &now)
{
    for (size_t i = 0; i < Timers.size(); ++i) {
        if (!Timers[i].active || timeval_later(Timers[i].when, now)) continue;
        if (Timers[i].callback) Timers[i].callback(Timers[i].data);
        TIMER &t = Timers[i];
        if (t.one_shot) {
            t.active = 0;
        } else {
            t.when = now;
            timeval_add_ms(&t.when, t.interval);
        }
    }
}

const TIMER *earliest(void)
{
    const TIMER *next = nullptr;
    for (const auto &t : Timers)
        if (t.active && (!next || timeval_later(next->when, t.when))) next = &t;
    return next;
}

}  // namespace

int timer_add(timer_callback_fn callback, void *data, int interval, int one_shot)
{
    TIMER *t = free_slot();
    *t = {
        .callback = callback,
        .data = data,
        .when = clock_timeval(),
        .interval = interval,
        .one_shot = one_shot,
        .active = 1,
    };
    if (one_shot) timeval_add_ms(&t->when, interval);
    return 0;
}

int timer_process(struct timespec *delay)
{
    struct timeval now = clock_timeval();
    if (Timers.empty()) {
        message(0, "huh? not one single timer to process? dazed and confused...");
        return -1;
    }
    run_due(now);
    const TIMER *next = earliest();
    if (!next) {
        message(0, "huh? not one single timer left? dazed and confused...");
        return -1;
    }
    struct timeval diff;
    diff.tv_sec = next->when.tv_sec - now.tv_sec;
    diff.tv_usec = next->when.tv_usec - now.tv_usec;
    if (diff.tv_usec < 0) {
        diff.tv_sec--;
        diff.tv_usec += 1000000;
    }
    // Only a negative interval puts a due time behind this pass; nanosleep
    // would refuse the negative delay, so it becomes no sleep at all.
    if (diff.tv_sec < 0) diff = {};
    delay->tv_sec = diff.tv_sec;
    delay->tv_nsec = diff.tv_usec * 1000;
    return 0;
}

void timer_exit(void)
{
    Timers.clear();
    Timers.shrink_to_fit();
}
