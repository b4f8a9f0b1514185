// The emulated device node behind /dev/parportN, /dev/i2c-N, /dev/gpiochipN
// or /dev/spidevB.C: answers the ppdev, i2c-dev, GPIO chardev and spidev
// requests, read() and write() the way those kernel drivers do, drives the
// bus model (a character module's board or an OLED module), counts transfers
// and fires the faults asked for (sim_fault.h) on that count. An OLED on SPI
// has its D/C and RESET on the GPIO chip, a second node. The shim forwards
// the calls it intercepts; unit tests call it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/oled_model.h"
#include "sim/sim_bh1750.h"
#include "sim/sim_board.h"
#include "sim/sim_charlcd.h"
#include "sim/sim_expander.h"
#include "sim/sim_fault.h"
#include "sim/sim_gpiochip.h"
#include "sim/sim_oled_i2c.h"
#include "sim/sim_parport.h"
#include "sim/sim_spidev.h"
#include "sim/sim_wiring.h"

constexpr int SIM_MAX_OTHERS = 8;
// Another kind of device on the bus beside SIM_PCF8574 and SIM_MCP23008.
constexpr int SIM_BH1750 = 2;

// An expander with nothing wired to it, or a light sensor, at an address of
// its own.
struct SIM_OTHER {
    int address;
    int kind;  // SIM_PCF8574, SIM_MCP23008 or SIM_BH1750
    SIM_EXPANDER exp;
    SIM_LIGHT_SENSOR sensor;
};

struct SIM_DEVICE {
    SIM_WIRING wiring;
    SIM_BOARD board;
    SIM_PARPORT pp;
    SIM_EXPANDER exp;
    SIM_OTHER others[SIM_MAX_OTHERS];  // I2C: more expanders on the same bus
    int n_others;
    SIM_GPIOCHIP gpio;
    SIM_CHARLCD charlcd;
    OLED_CONTROLLER oled;
    SIM_OLED_I2C oled_i2c;
    SIM_SPIDEV spi;
    bool claimed;       // ppdev: PPCLAIM done
    int slave;          // i2c-dev: selected address, -1 none
    int64_t wire_time;  // I2C: time the wire kept the caller waiting so far
    long transfers;     // requests that reached the bus
    SIM_FAULTS faults;  // what to inject, on the transfer count
    bool gone;          // the device node is not there
    int64_t gone_at;
    int64_t appears_at = -1;  // a node absent at the start is there from then on; -1 none
    bool stale;               // the open descriptor outlived the node: it fails until closed
    int64_t no_ack_until;     // I2C: the expander ignores its address until then
};

// Sets up the board as if powered long before t_ns. The device keeps
// pointers into itself: do not copy it after this.
void dev_init(SIM_DEVICE *d, const SIM_WIRING &w, int64_t t_ns);
// The node is not there at t_ns and appears ms later (a module loaded late,
// an adapter plugged in after the start).
void dev_absent(SIM_DEVICE *d, int64_t t_ns, long ms);
// The node is absent at t_ns (it may have come back since it went).
bool dev_vanished(SIM_DEVICE *d, int64_t t_ns);
// The node is there again (a descriptor opened before it went still fails).
void dev_return(SIM_DEVICE *d, int64_t t_ns);
// The device node is opened at t_ns: 0, or -errno while it is gone.
long dev_open(SIM_DEVICE *d, int64_t t_ns);
// One more device (SIM_PCF8574, SIM_MCP23008 or SIM_BH1750) on the I2C bus;
// false when the address is taken or there is no room.
bool dev_add_expander(SIM_DEVICE *d, int address, int kind);
// The same for each of "0x20,0x21:MCP23008,0x23:BH1750" (PCF8574 unless
// named); false on text of another form.
bool dev_add_expanders(SIM_DEVICE *d, const char *list);
// Each returns the system call's result, or -errno.
long dev_ioctl(SIM_DEVICE *d, int64_t t_ns, unsigned long request, void *arg);
long dev_write(SIM_DEVICE *d, int64_t t_ns, const void *buf, size_t n);
long dev_read(SIM_DEVICE *d, int64_t t_ns, void *buf, size_t n);
// The device node was closed: a ppdev claim ends with it.
void dev_close(SIM_DEVICE *d);
// An OLED on SPI: an ioctl on its GPIO chip's descriptor.
long dev_chip_ioctl(SIM_DEVICE *d, int64_t t_ns, unsigned long request, void *arg);
// Visible changes of the module so far, for the outputs.
int64_t dev_changes(const SIM_DEVICE *d);
// GPIO: an ioctl on the descriptor of line request id, and its close.
long dev_gpio_request_ioctl(SIM_DEVICE *d, int64_t t_ns, int id, unsigned long request, void *arg);
void dev_gpio_release(SIM_DEVICE *d, int64_t t_ns, int id);
