// What every data-source plugin shares beyond the function table and result
// helpers of expr/: cache ages. Used by the plugins/ modules only.
#pragma once
#include "expr/result.h"
#include "expr/symbols.h"
#include "runtime/clock.h"

#include <climits>
#include <cstdint>

// Caches are reused when written 0 to window ms ago: the widgets of one pass
// come within the same millisecond, and each re-read of a /proc file costs the
// kernel's formatting and our parsing again. A negative age (an unknown key)
// re-reads, as does a never-filled cache.
inline bool cache_fresh(int age_ms, int window_ms)
{
    return age_ms >= 0 && age_ms <= window_ms;
}

// Whole milliseconds since a clock_ns() reading, clamped to int.
inline int age_ms(int64_t then_ns)
{
    int64_t age = (clock_ns() - then_ns) / 1000000;
    if (age > INT_MAX) return INT_MAX;
    if (age < INT_MIN) return INT_MIN;
    return int(age);
}
