// A GPIO chip as the kernel's GPIO character device (uAPI v2) presents it:
// chip and line information, line requests with their own descriptors,
// values set and read through a request, direction changes, and the module
// behind the lines, wired as SIM_WIRING says. The shim calls it for the
// ioctls of /dev/gpiochipN and of the request descriptors it hands out.
#pragma once
#include <cstdint>

#include "sim/sim_board.h"
#include "sim/sim_wiring.h"

constexpr int SIM_GPIO_REQUESTS = 4;

struct SIM_GPIO_LINE {
    int owner;  // request id 1..SIM_GPIO_REQUESTS, -1 another program, 0 free
    bool output;
    bool active_low;
    bool value;  // logical output value
};

struct SIM_GPIO_REQUEST {
    bool used;
    int num_lines;
    uint32_t offsets[64];
    char consumer[32];
};

struct SIM_GPIOCHIP {
    const SIM_WIRING *wiring;
    SIM_BOARD *board;
    // Lines that are no character module's: told of every change instead
    // of the board (an OLED's D/C and RESET).
    void (*lines_changed)(void *context, int64_t t_ns);
    void *context;
    SIM_GPIO_LINE line[SIM_GPIO_LINES];
    SIM_GPIO_REQUEST request[SIM_GPIO_REQUESTS];
    char held_consumer[32];  // the consumer of the line another program holds
};

void gc_init(SIM_GPIOCHIP *c, const SIM_WIRING *w, SIM_BOARD *b);
// Another program requests line n (and keeps it).
void gc_hold(SIM_GPIOCHIP *c, int n);
// An ioctl on the chip descriptor; the result, or -errno. A successful
// GPIO_V2_GET_LINE_IOCTL returns the new request's id (>= 1); the caller
// puts a descriptor of its own into the request's fd field.
long gc_chip_ioctl(SIM_GPIOCHIP *c, int64_t t_ns, unsigned long request, void *arg);
// An ioctl on the descriptor of request id; 0 or -errno.
long gc_request_ioctl(SIM_GPIOCHIP *c, int64_t t_ns, int id, unsigned long request, void *arg);
// The request descriptor was closed: its lines are free again and float.
void gc_release(SIM_GPIOCHIP *c, int64_t t_ns, int id);
// The physical level of line n: 0 or 1 where something drives it, -1 where
// it floats (or n is no line).
int gc_line_level(const SIM_GPIOCHIP *c, int n);
// Module level of a display signal now (not wired: its resting level).
bool gc_signal(const SIM_GPIOCHIP *c, int signal);
