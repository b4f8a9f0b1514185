// The OLED module's I2C interface: after its address every transfer starts
// with a control byte - Co (bit 7): one more byte, then another control
// byte; D/C# (bit 6): the bytes are commands or display data; six zero bits.
// A read returns the status byte or display RAM, as the D/C# of the last
// control byte says. The i2c-dev emulation calls it for transfers addressed
// to the module.
#pragma once
#include <cstdint>

#include "sim/oled_model.h"

struct SIM_OLED_I2C {
    OLED_CONTROLLER *oled;
    bool dc;  // D/C# of the last control byte
};

// One write transfer starting at t_ns; returns the time the wire is busy.
int64_t oled_i2c_write(SIM_OLED_I2C *x, int64_t t_ns, const uint8_t *bytes, int n);
// One byte read; the wire time in *duration.
uint8_t oled_i2c_read(SIM_OLED_I2C *x, int64_t t_ns, int64_t *duration);
