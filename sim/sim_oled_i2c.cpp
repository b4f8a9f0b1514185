#include "sim/sim_oled_i2c.h"

#include "sim/sim_event.h"
#include "sim/sim_expander.h"

namespace {

constexpr int64_t BYTE_NS = 9 * I2C_BIT_NS;  // eight bits and the acknowledge

}  // namespace

int64_t oled_i2c_write(SIM_OLED_I2C *x, int64_t t_ns, const uint8_t *bytes, int n)
{
    bool control = true, co = false;
    for (int i = 0; i < n; i++) {
        const int64_t t = t_ns + (i + 1) * BYTE_NS;  // the address went first
        const uint8_t b = bytes[i];
        if (control) {
            co = b & 0x80;
            x->dc = b & 0x40;
            if (b & 0x3F)
                sim_event_emitf(t, "violation", 1, b, "control", "control byte %02Xh: its low six bits must be 0", b);
            control = false;
            continue;
        }
        oled_byte(x->oled, t, x->dc, b);
        control = co;
    }
    return (n + 1) * BYTE_NS;
}

uint8_t oled_i2c_read(SIM_OLED_I2C *x, int64_t t_ns, int64_t *duration)
{
    *duration = 2 * BYTE_NS;
    return oled_read(x->oled, t_ns + *duration, x->dc);
}
