#include "runtime/udelay.h"

#include <cerrno>
#include <climits>
#include <ctime>

#include "base/cfg.h"
#include "base/message.h"
#include "runtime/clock.h"
#include "runtime/qprintf.h"

namespace {

uint64_t spent_ns = 0;
udelay_sleep_fn sleep_override = nullptr;

// Tells the core (and a hyper-threaded sibling) that this is a spin loop.
inline void spin_hint(void)
{
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}

bool reached(const struct timeval &now, const struct timeval &end)
{
    return now.tv_sec > end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_usec >= end.tv_usec);
}

void real_sleep(unsigned msec)
{
    struct timespec left = {.tv_sec = time_t(msec / 1000), .tv_nsec = long(msec % 1000) * 1000000};
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

}  // namespace

void udelay_init(void)
{
    message(1, "udelay: using gettimeofday() delay loop");
}

void ndelay(uint64_t nsec)
{
    const struct timeval start = clock_timeval();
    const uint64_t usec = (nsec + 999) / 1000;
    struct timeval end = start;
    end.tv_sec += time_t(usec / 1000000);
    end.tv_usec += suseconds_t(usec % 1000000);
    if (end.tv_usec >= 1000000) {
        end.tv_sec++;
        end.tv_usec -= 1000000;
    }
    struct timeval now;
    do {
        spin_hint();
        now = clock_timeval();
    } while (!reached(now, end));
    spent_ns += uint64_t(now.tv_sec - start.tv_sec) * 1000000000 + (now.tv_usec - start.tv_usec) * 1000;
}

void udelay_sleep_ms(unsigned msec)
{
    if (sleep_override)
        sleep_override(msec);
    else
        real_sleep(msec);
}

unsigned timing(const char *driver, const char *section, const char *name, int defval, const char *unit)
{
    char block[256];
    qprintf(block, sizeof(block), "%s.Timing", section);

    int fuzz = 100, value = defval;
    cfg_number(block, "fuzz", 100, 1, -1, &fuzz);
    cfg_number(block, name, defval, 0, -1, &value);

    // Wide arithmetic: a large value times a large fuzz must not wrap.
    long long scaled = (long long)value * fuzz / 100;
    if (scaled > INT_MAX) scaled = INT_MAX;
    const int result = int(scaled);

    if (result == defval)
        message(1, "%s: timing: %6s = %5d %s (default)", driver, name, defval, unit);
    else if (fuzz == 100)
        message(1, "%s: timing: %6s = %5d %s (default %d %s)", driver, name, result, unit, defval, unit);
    else
        message(1, "%s: timing: %6s = %5d %s (default %d %s, fuzz %d)", driver, name, result, unit, defval, unit, fuzz);
    return unsigned(result);
}

uint64_t ndelay_total_ns(void)
{
    return spent_ns;
}

void udelay_set_sleep(udelay_sleep_fn sleep)
{
    sleep_override = sleep;
}
