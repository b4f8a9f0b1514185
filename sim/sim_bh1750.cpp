#include "sim/sim_bh1750.h"

#include "sim/sim_expander.h"

namespace {

constexpr int64_t BYTE_NS = 9 * I2C_BIT_NS;  // eight bits and the acknowledge

}  // namespace

void bh1750_init(SIM_LIGHT_SENSOR *s)
{
    *s = SIM_LIGHT_SENSOR{.data = 0, .opcodes = 0};
}

// START, address byte, the opcode, STOP.
int64_t bh1750_write(SIM_LIGHT_SENSOR *s, const uint8_t *, int n)
{
    if (n > 0) s->opcodes++;
    return 2 * I2C_BIT_NS + (1 + n) * BYTE_NS;
}

uint8_t bh1750_read(const SIM_LIGHT_SENSOR *s, int index, int64_t *duration)
{
    // The first byte also carries START, the address and STOP.
    *duration = index == 0 ? 2 * I2C_BIT_NS + 2 * BYTE_NS : BYTE_NS;
    if (index == 0) return uint8_t(s->data >> 8);
    if (index == 1) return uint8_t(s->data);
    return 0xFF;
}
