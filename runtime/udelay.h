// Delays between bus signal edges and commands, and the timing settings of a
// display section scaled by its common correction factor. The parallel-port
// and I2C access layers start it; the HD44780 transports wait through it.
#pragma once
#include <cstdint>

// Announces the delay loop; there is nothing to calibrate. Called at bus open.
void udelay_init(void);

// Spins for at least nsec nanoseconds, rounded up to whole microseconds; the
// clock is read at least once, so ndelay(0) costs one clock read.
void ndelay(uint64_t nsec);

// Waits at least a controller execution time given in microseconds: spins
// below UDELAY_SLEEP_US, sleeps from there on (reset, clear, home, display on:
// a sleep ends within tens of microseconds, where a spin costs the whole wait
// in CPU time).
constexpr int UDELAY_SLEEP_US = 1000;
void udelay(int usec);

// Waits far above the scheduler's granularity (power-up, greeting).
void udelay_sleep_ms(unsigned msec);

// The configured value of <section>.Timing.<name> (default defval, >= 0),
// scaled by <section>.Timing.fuzz percent and logged with its unit.
unsigned timing(const char *driver, const char *section, const char *name, int defval, const char *unit);

// Nanoseconds spent inside ndelay since the start, for benchmarks.
uint64_t ndelay_total_ns(void);

// Test seam: replaces every sleep, given in microseconds (tests advance a
// fake clock instead of waiting); null restores the real sleep.
using udelay_sleep_fn = void (*)(uint64_t usec);
void udelay_set_sleep(udelay_sleep_fn sleep);
