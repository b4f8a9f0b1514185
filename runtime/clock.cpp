#include "runtime/clock.h"

#include <ctime>

namespace {

clock_source_fn source = nullptr;

int64_t monotonic_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

void clock_set_source(clock_source_fn fn)
{
    source = fn;
}

int64_t clock_ns(void)
{
    return source ? source() : monotonic_ns();
}

struct timeval clock_timeval(void)
{
    int64_t ns = clock_ns();
    struct timeval tv;
    tv.tv_sec = ns / 1000000000;
    tv.tv_usec = (ns % 1000000000) / 1000;
    return tv;
}
