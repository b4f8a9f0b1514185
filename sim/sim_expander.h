// A PCF8574-style 8-bit I2C port expander in front of the module: every byte
// the wire carries to it becomes its output state in turn; reads return the
// pins (quasi-bidirectional: a 1 is a weak pull-up the module can pull low).
// The shim turns each i2c-dev request into one transfer here.
#pragma once
#include <cstdint>

#include "sim/sim_board.h"
#include "sim/sim_wiring.h"

constexpr int64_t I2C_BIT_NS = 10000;  // standard mode, 100 kHz

struct SIM_EXPANDER {
    const SIM_WIRING *wiring;
    SIM_BOARD *board;
    uint8_t latch;  // output register; all ones after power-on
};

void exp_init(SIM_EXPANDER *x, const SIM_WIRING *w, SIM_BOARD *b);
// One write transfer addressed to the expander that starts at t_ns: each
// byte takes effect after its acknowledge. Returns the time the wire is busy.
int64_t exp_write(SIM_EXPANDER *x, int64_t t_ns, const uint8_t *bytes, int n);
// One read transfer: the pin levels. Returns the wire time in *duration.
uint8_t exp_read(SIM_EXPANDER *x, int64_t *duration);
