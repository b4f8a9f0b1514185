#include "drivers/hd44780/drv_HD44780_i2c.h"

#include <iterator>
#include <string>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/generic/drv_generic_gpio.h"
#include "drivers/bus/drv_generic_i2c.h"
#include "runtime/udelay.h"

namespace {

// Expander outputs of the display's signals (0: not wired). DB[i] carries the
// controller's DB(4+i): the plain wiring puts them on P0..P3, PCF8574
// backpacks on P4..P7 with RS, RW, E and the backlight on P0..P3.
struct SIGNALS {
    unsigned char RS, RW, ENABLE, ENABLE2, GPO, BACKLIGHT;
    unsigned char DB[4];
};

SIGNALS Signal = {};
int backlight_inverted = 0;      // the board lights up on a low output
unsigned char steady = 0;        // backlight and GPO levels, in every output byte
unsigned char nibble_lines[16];  // a nibble spread over the DB4..DB7 outputs

struct WIRE {
    const char *name;
    unsigned char *signal;
    const char *deflt;
};

unsigned char enable_lines(unsigned char controller)
{
    unsigned char enable = 0;
    if (controller & 1) enable |= Signal.ENABLE;
    if (controller & 2) enable |= Signal.ENABLE2;
    return enable;
}

// A nibble as three output states: enable low, high, low. (An SMBus block
// write would put its count byte on the outputs between the first two: RS
// would then rise together with E, and a wired backlight blink.)
void nibble_states(unsigned char enable, unsigned char nibble, bool rs, unsigned char *states)
{
    const unsigned char lines = nibble_lines[nibble & 0x0F] | (rs ? Signal.RS : 0) | steady;
    states[0] = lines;
    states[1] = (unsigned char)(lines | enable);
    states[2] = lines;
}

// Both nibbles of a byte in one write(): six states, a single START and
// address for the pair.
void drv_HD_I2C_byte(unsigned char controller, unsigned char value, bool rs)
{
    unsigned char states[6];
    const unsigned char enable = enable_lines(controller);
    nibble_states(enable, value >> 4, rs, states);
    nibble_states(enable, value & 0x0F, rs, states + 3);
    drv_generic_i2c_write(states, 6);
}

// Between the fall of E that ends one byte and the one that ends the next,
// the wire carries at least three expander bytes of 9 bits at 400 kHz, the
// fastest a PCF8574 or an MCP23008 runs (67.5 us), plus START and address.
// That is longer than the 37-43 us of every data write and short
// instruction, so those need no wait of their own. Clear and return home
// take 1.52 ms and wait their setting; display on/off keeps its setting too
// (ONOFF, longer than the datasheet's 37 us for modules that need it; sent
// at start only).
bool waits_after(unsigned char cmd)
{
    return cmd < HD_INSTR_ENTRY || (cmd >= HD_INSTR_ONOFF && cmd < HD_INSTR_SHIFT);
}

// One nibble alone, as the reset sequence sends them.
void i2c_reset_nibble(unsigned char controller, unsigned char nibble)
{
    unsigned char states[3];
    nibble_states(enable_lines(controller), nibble, false, states);
    drv_generic_i2c_write(states, 3);
}

void drv_HD_I2C_command(unsigned char controller, unsigned char cmd, int delay)
{
    drv_HD_I2C_byte(controller, cmd, false);
    if (waits_after(cmd)) udelay(delay);
}

// No wait between bytes: the next byte's transfer outlasts the write.
void drv_HD_I2C_data(unsigned char controller, const char *string, int len, int)
{
    for (int i = 0; i < len; i++) drv_HD_I2C_byte(controller, (unsigned char)string[i], true);
}

// Only 4-bit is possible behind an 8-bit expander, so that is the default.
int read_bits(const char *section)
{
    if (cfg_number(section, "Bits", 4, 4, 8, &HD.Bits) < 0) return -1;
    if (HD.Bits != 4) {
        CFG_PLACE place(section, "Bits");
        message(0, "%s: bad %s.Bits '%d' from %s, should be '4'", HD.Name, section, HD.Bits, cfg_source());
        return -1;
    }
    message(1, "%s: using %d bit mode", HD.Name, HD.Bits);
    return 0;
}

// The expander has two enable outputs worth of room: each controller needs
// its own, and one output carries one signal (a backlight on the enable line
// would strobe the display with every change of the light).
int check_wiring(const char *section)
{
    if (HD.numControllers > 2) {
        CFG_PLACE place(section, "Controllers");
        message(0, "%s: the I2C bus has enable lines for 2 controllers (Wire.ENABLE, Wire.ENABLE2), not %d", HD.Name,
                HD.numControllers);
        return -1;
    }
    if (HD.numControllers == 2 && !Signal.ENABLE2) {
        CFG_PLACE place(section, "Wire.ENABLE2");
        message(0, "%s: 2 controllers need Wire.ENABLE2 on an output, not GND", HD.Name);
        return -1;
    }
    const struct {
        const char *name;
        unsigned char mask;
    } lines[] = {
        {"RS", Signal.RS},         {"RW", Signal.RW},
        {"ENABLE", Signal.ENABLE}, {"ENABLE2", Signal.ENABLE2},
        {"GPO", Signal.GPO},       {"DB4", Signal.DB[0]},
        {"DB5", Signal.DB[1]},     {"DB6", Signal.DB[2]},
        {"DB7", Signal.DB[3]},     {"BACKLIGHT", Signal.BACKLIGHT},
    };
    for (size_t i = 0; i < std::size(lines); i++) {
        for (size_t j = 0; j < i; j++) {
            if (!(lines[i].mask & lines[j].mask)) continue;
            const std::string key = std::string("Wire.") + lines[i].name;
            CFG_PLACE place(section, key.c_str());
            message(0, "%s: Wire.%s and Wire.%s are on the same output, each signal needs its own", HD.Name,
                    lines[i].name, lines[j].name);
            return -1;
        }
    }
    return 0;
}

int wire_signals(void)
{
    const WIRE wires[] = {
        {.name = "RS", .signal = &Signal.RS, .deflt = "DB4"},
        {.name = "RW", .signal = &Signal.RW, .deflt = "DB5"},
        {.name = "ENABLE", .signal = &Signal.ENABLE, .deflt = "DB6"},
        {.name = "ENABLE2", .signal = &Signal.ENABLE2, .deflt = "GND"},
        {.name = "GPO", .signal = &Signal.GPO, .deflt = "GND"},
        {.name = "DB4", .signal = &Signal.DB[0], .deflt = "DB0"},
        {.name = "DB5", .signal = &Signal.DB[1], .deflt = "DB1"},
        {.name = "DB6", .signal = &Signal.DB[2], .deflt = "DB2"},
        {.name = "DB7", .signal = &Signal.DB[3], .deflt = "DB3"},
    };
    for (const WIRE &w : wires) {
        *w.signal = drv_generic_i2c_wire(w.name, w.deflt);
        if (*w.signal == I2C_WIRE_ERROR) return -1;
    }
    Signal.BACKLIGHT = drv_generic_i2c_wire_polarity("BACKLIGHT", "GND", &backlight_inverted);
    if (Signal.BACKLIGHT == I2C_WIRE_ERROR) return -1;

    for (int n = 0; n < 16; n++) {
        nibble_lines[n] = 0;
        for (int i = 0; i < 4; i++)
            if (n & (1 << i)) nibble_lines[n] |= Signal.DB[i];
    }
    return 0;
}

// One GPO (the GPO line itself drives the load); no inputs on this bus.
void gpio_limits(void)
{
    if (GPOS > 0 && !Signal.GPO) {
        message_warning("%s: GPO's on the I2C bus need a Wire.GPO line, using none", HD.Name);
        GPOS = 0;
    } else if (GPOS > 1) {
        message_warning("%s: the I2C bus has one GPO line, using 1 GPO", HD.Name);
        GPOS = 1;
    }
    if (GPIS > 0) {
        message(0, "%s: GPI's are not supported on the I2C bus", HD.Name);
        GPIS = 0;
    }
    if (!Signal.GPO) HD.Capabilities &= ~CAP_GPO;
    HD.Capabilities &= ~CAP_GPI;
}

unsigned char backlight_level(int on)
{
    return (on != 0) != (backlight_inverted != 0) ? Signal.BACKLIGHT : 0;
}

void forget(void)
{
    Signal = SIGNALS{};
    backlight_inverted = 0;
    steady = 0;
}

int drv_HD_I2C_configure(const char *section)
{
    forget();
    if (read_bits(section) < 0) return -1;
    if (drv_generic_i2c_configure(section, HD.Name) != 0) {
        if (!cfg_checking()) message(0, "%s: could not initialize i2c attached device!", HD.Name);
        return -1;
    }
    if (wire_signals() < 0 || check_wiring(section) < 0) {
        drv_generic_i2c_close();
        forget();
        return -1;
    }
    gpio_limits();
    drv_HD_read_exec_timings(section);
    return 0;
}

int drv_HD_I2C_load(const char *section)
{
    if (drv_generic_i2c_open(section, HD.Name) != 0) {
        message(0, "%s: could not initialize i2c attached device!", HD.Name);
        forget();
        return -1;
    }
    steady = backlight_level(0);
    message(1, "%s: I2C initialization done", HD.Name);
    return 0;
}

void drv_HD_I2C_stop(void)
{
    drv_generic_i2c_data(backlight_level(0));
    drv_generic_i2c_close();
    forget();
}

void i2c_backlight(int on)
{
    steady = (unsigned char)((steady & ~Signal.BACKLIGHT) | backlight_level(on));
    if (Signal.BACKLIGHT) drv_generic_i2c_data(steady);
}

void i2c_gpo(void)
{
    steady = (unsigned char)((steady & ~Signal.GPO) | ((HD.GPO & 1) ? Signal.GPO : 0));
    if (Signal.GPO) drv_generic_i2c_data(steady);
}

}  // namespace

const HD_TRANSPORT drv_HD_I2C = {
    .configure = drv_HD_I2C_configure,
    .load = drv_HD_I2C_load,
    .command = drv_HD_I2C_command,
    .data = drv_HD_I2C_data,
    .nibble = i2c_reset_nibble,
    .stop = drv_HD_I2C_stop,
    .reopen = drv_generic_i2c_reopen,
    .address = nullptr,
    .backlight = i2c_backlight,
    .gpo = i2c_gpo,
    .gpi = nullptr,
    .node = drv_generic_i2c_path,
};
