#include "sim/sim_expander.h"

namespace {

constexpr int64_t BYTE_NS = 9 * I2C_BIT_NS;  // eight bits and the acknowledge

bool level(const SIM_EXPANDER *x, const SIM_LINE &l, bool resting)
{
    if (!l.mask)
        return resting;
    return ((x->latch & l.mask) != 0) != l.inverted;
}

uint8_t data_mask(const SIM_EXPANDER *x)
{
    uint8_t m = 0;
    for (const SIM_LINE &l : x->wiring->db)
        m |= l.mask;
    return m;
}

SIM_PINS pins_now(const SIM_EXPANDER *x)
{
    const SIM_WIRING *w = x->wiring;
    SIM_PINS p{};
    p.rs = level(x, w->line[SIG_RS], false);
    p.rw = level(x, w->line[SIG_RW], false);
    for (int i = 0; i < SIM_MAX_CONTROLLERS; i++)
        p.e[i] = level(x, w->line[SIG_E1 + i], false);
    for (int k = 0; k < 4; k++)
        if (level(x, w->db[k], true))
            p.db |= uint8_t(0x10 << k);
    p.host_drives = true;  // a 1 is a valid high level for a write
    uint8_t m = data_mask(x);
    p.host_contends = (x->latch & m) != m;  // a 0 fights the module during a read
    p.backlight = level(x, w->line[SIG_BACKLIGHT], true);
    p.power = level(x, w->line[SIG_POWER], true);
    return p;
}

}  // namespace

void exp_init(SIM_EXPANDER *x, const SIM_WIRING *w, SIM_BOARD *b)
{
    *x = SIM_EXPANDER{.wiring = w, .board = b, .latch = 0xFF};
    b->pins = pins_now(x);
}

// START, address byte, then the payload; STOP closes it.
int64_t exp_write(SIM_EXPANDER *x, int64_t t_ns, const uint8_t *bytes, int n)
{
    int64_t t = t_ns + I2C_BIT_NS + BYTE_NS;
    for (int i = 0; i < n; i++) {
        t += BYTE_NS;
        x->latch = bytes[i];
        board_apply(x->board, t, pins_now(x));
    }
    return t + I2C_BIT_NS - t_ns;
}

uint8_t exp_read(SIM_EXPANDER *x, int64_t *duration)
{
    *duration = 2 * I2C_BIT_NS + 2 * BYTE_NS;
    uint8_t pins = 0;
    uint8_t db = board_read(x->board);
    for (int k = 0; k < 4; k++)
        if (db & (0x10 << k))
            pins |= x->wiring->db[k].mask;
    uint8_t m = data_mask(x);
    return uint8_t((x->latch & ~m) | (x->latch & m & pins));
}
