// The emulated device node behind /dev/parportN or /dev/i2c-N: answers the
// ppdev and i2c-dev requests, read() and write() the way those kernel drivers
// do, drives the bus model, counts transfers and makes the device vanish on
// request. The shim forwards the calls it intercepts; unit tests call it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/sim_board.h"
#include "sim/sim_expander.h"
#include "sim/sim_parport.h"
#include "sim/sim_wiring.h"

struct SIM_DEVICE {
    SIM_WIRING wiring;
    SIM_BOARD board;
    SIM_PARPORT pp;
    SIM_EXPANDER exp;
    bool claimed;          // ppdev: PPCLAIM done
    int slave;             // i2c-dev: selected address, -1 none
    int64_t wire_time;     // I2C: time the wire kept the caller waiting so far
    long transfers;        // requests that reached the bus
    long vanish_after;     // transfers before the device vanishes; -1 never
    int vanish_errno;
};

// Sets up the board as if powered long before t_ns. The device keeps
// pointers into itself: do not copy it after this.
void dev_init(SIM_DEVICE *d, const SIM_WIRING &w, int64_t t_ns);
bool dev_vanished(const SIM_DEVICE *d);
// Each returns the system call's result, or -errno.
long dev_ioctl(SIM_DEVICE *d, int64_t t_ns, unsigned long request, void *arg);
long dev_write(SIM_DEVICE *d, int64_t t_ns, const void *buf, size_t n);
long dev_read(SIM_DEVICE *d, int64_t t_ns, void *buf, size_t n);
// The device node was closed: a ppdev claim ends with it.
void dev_close(SIM_DEVICE *d);
