#include "runtime/udelay.h"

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

// On the monotonic clock, so a wall-clock step cannot stretch it; a signal
// only interrupts it, the rest is slept after.
void real_sleep(uint64_t usec)
{
    struct timespec left = {.tv_sec = time_t(usec / 1000000), .tv_nsec = long(usec % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

void sleep_us(uint64_t usec)
{
    if (sleep_override)
        sleep_override(usec);
    else
        real_sleep(usec);
}

}  // namespace

void udelay_init(void)
{
    message(1, "udelay: using gettimeofday() delay loop");
}

void ndelay(uint64_t nsec)
{
    const int64_t start = clock_ns();
    const int64_t end = start + int64_t((nsec + 999) / 1000 * 1000);
    int64_t now;
    do {
        spin_hint();
        now = clock_ns();
    } while (now < end);
    spent_ns += uint64_t(now - start);
}

void udelay(int usec)
{
    if (usec >= UDELAY_SLEEP_US)
        sleep_us(uint64_t(usec));
    else
        ndelay(uint64_t(usec > 0 ? usec : 0) * 1000);
}

void udelay_sleep_ms(unsigned msec)
{
    sleep_us(uint64_t(msec) * 1000);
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
