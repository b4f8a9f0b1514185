// One GPIO chip through the kernel's GPIO character device (uAPI v2): finds
// the chip by path, label or name, resolves Wire.* keys to line offsets by
// number or line name, holds one request for a display's lines and sets,
// reads and turns them around. Used by the HD44780 GPIO transport; reaches
// the kernel through port_io.
#pragma once
#include <cstdint>
#include <string>

enum { GPIOCHIP_NOT_WIRED = -1, GPIOCHIP_BY_NAME = -2 };

// One line of the request: bit i of every mask below is lines[i].
struct GPIOCHIP_LINE {
    const char *name;       // the signal: "RS" for Wire.RS
    int offset;             // GPIOCHIP_BY_NAME until the chip resolved line_name
    std::string line_name;  // as Wire.<name> gives it
    bool active_low;
};

// Reads <section>.<key> (Port on the GPIO bus, Chip beside another bus;
// deflt when absent): a path, or the label or name of one of
// /dev/gpiochip0..63. Opens nothing; 0, or -1 after a message.
int drv_generic_gpiochip_configure(const char *section, const char *driver, const char *key, const char *deflt);
// Opens the configured chip; 0, or -1 after a message with a hint.
int drv_generic_gpiochip_open(void);
// Releases the request and closes the chip; back to the state before configure.
void drv_generic_gpiochip_close(void);
// Reads <section>.Wire.<name> (deflt when absent) into *line: a number, a
// line name (resolved by the open chip), or "GND" (offset GPIOCHIP_NOT_WIRED).
// A leading "-" (active low) only where active_low_allowed. 0, or -1 after a message.
int drv_generic_gpiochip_wire(const char *name, const char *deflt, bool active_low_allowed, GPIOCHIP_LINE *line);
// Checks the line against the open chip and resolves its name; 0 or -1 after a message.
int drv_generic_gpiochip_resolve(GPIOCHIP_LINE *line);
// Requests the lines as outputs at the logical levels of values; 0, or -1
// after a message (a line in use names its key and its consumer).
int drv_generic_gpiochip_request(const GPIOCHIP_LINE *lines, int count, uint64_t values);
// After a loss: the same request again on the chip's path, every line at
// rest (low); 0 or -1, quietly.
int drv_generic_gpiochip_reopen(void);
// Sets the lines of mask to the levels of bits, all at once. A failure is
// reported to drv_recovery; while the chip is lost nothing is sent.
void drv_generic_gpiochip_set(uint64_t mask, uint64_t bits);
// The levels of the lines of mask.
uint64_t drv_generic_gpiochip_get(uint64_t mask);
// Makes the lines of inputs inputs and every other line an output at the
// level of its bit in values, in one reconfiguration.
void drv_generic_gpiochip_direction(uint64_t inputs, uint64_t values);
