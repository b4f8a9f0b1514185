// What every data-source plugin shares: its expression functions as one
// table registered in a loop, filling results, reading arguments safely and
// cache ages. Used by the plugins/ modules only.
#pragma once
#include "expr/result.h"
#include "expr/symbols.h"
#include "runtime/clock.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <variant>

// The arity follows from the function's type: FUNC0..FUNC4 take 0..4
// arguments, FUNCV any number (registered as -1).
struct PLUGIN_FUNCTION {
    const char *name;
    std::variant<FUNC0, FUNC1, FUNC2, FUNC3, FUNC4, FUNCV> func;
};

template <size_t N>
void plugin_add_functions(const PLUGIN_FUNCTION (&table)[N])
{
    for (const auto &entry : table) {
        int argc = std::holds_alternative<FUNCV>(entry.func) ? -1 : int(entry.func.index());
        std::visit([&](auto func) { AddFunction(entry.name, argc, func); }, entry.func);
    }
}

// A null text (a key the sample store does not know) gives "".
inline void result_string(RESULT *result, const char *text)
{
    SetResult(&result, RESULT_STRING, text ? text : "");
}

inline void result_number(RESULT *result, double value)
{
    SetResult(&result, RESULT_NUMBER, &value);
}

// Caches are reused when written 1 to window ms ago; 0 ms (or a clock that
// went back) re-reads, as does a never-filled cache.
inline bool cache_fresh(int age_ms, int window_ms)
{
    return age_ms >= 1 && age_ms <= window_ms;
}

// The integer part of a numeric argument, clamped to int; NaN gives 0, so a
// delay or index from any expression converts without overflow.
inline int arg_int(RESULT *arg)
{
    double value = R2N(arg);
    if (std::isnan(value)) return 0;
    if (value <= double(INT_MIN)) return INT_MIN;
    if (value >= double(INT_MAX)) return INT_MAX;
    return int(value);
}

// The text form of an argument; "" for an empty one.
inline const char *arg_string(RESULT *arg)
{
    const char *text = R2S(arg);
    return text ? text : "";
}

// Whole milliseconds since a clock_ns() reading, clamped to int.
inline int age_ms(int64_t then_ns)
{
    int64_t age = (clock_ns() - then_ns) / 1000000;
    if (age > INT_MAX) return INT_MAX;
    if (age < INT_MIN) return INT_MIN;
    return int(age);
}
