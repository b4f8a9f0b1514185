#include "drivers/hd44780/drv_HD44780_parport.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/bus/drv_generic_parport.h"
#include "runtime/udelay.h"

namespace {

// Masks of the port lines the display's signals are wired to (0: not wired).
// In 4-bit mode RS, RW and the enables sit on the data register beside DB4..7.
struct SIGNALS {
    unsigned char RS, RW, ENABLE, ENABLE2, ENABLE3, ENABLE4, BACKLIGHT, GPO, GPI, POWER;
};

SIGNALS Signal = {};
constexpr unsigned char NIBBLE_LINES = 0x0F;  // DB0..DB3 carry DB4..DB7 in 4-bit mode

struct WIRE {
    const char *name;
    unsigned char SIGNALS::*signal;
    const char *ctrl;    // 8-bit (and 4-bit when data4 is null) default
    const char *data4;   // 4-bit default on the data register, or null
    const char *lcm162;  // fixed pin on LCM-162 boards, null: not wired
};

const WIRE Wires[] = {
    {.name = "RS", .signal = &SIGNALS::RS, .ctrl = "AUTOFD", .data4 = "DB4", .lcm162 = "SLCTIN"},
    {.name = "RW", .signal = &SIGNALS::RW, .ctrl = "GND", .data4 = "DB5", .lcm162 = "INIT"},
    {.name = "ENABLE", .signal = &SIGNALS::ENABLE, .ctrl = "STROBE", .data4 = "DB6", .lcm162 = "AUTOFD"},
    {.name = "ENABLE2", .signal = &SIGNALS::ENABLE2, .ctrl = "GND", .data4 = "GND", .lcm162 = "GND"},
    {.name = "ENABLE3", .signal = &SIGNALS::ENABLE3, .ctrl = "GND", .data4 = "GND", .lcm162 = "GND"},
    {.name = "ENABLE4", .signal = &SIGNALS::ENABLE4, .ctrl = "GND", .data4 = "GND", .lcm162 = "GND"},
    {.name = "BACKLIGHT", .signal = &SIGNALS::BACKLIGHT, .ctrl = "GND", .data4 = nullptr, .lcm162 = "GND"},
    {.name = "GPO", .signal = &SIGNALS::GPO, .ctrl = "GND", .data4 = nullptr, .lcm162 = "GND"},
    {.name = "GPI", .signal = &SIGNALS::GPI, .ctrl = "GND", .data4 = nullptr, .lcm162 = nullptr},
    {.name = "POWER", .signal = &SIGNALS::POWER, .ctrl = "GND", .data4 = nullptr, .lcm162 = "GND"},
};

const HD_TIMING Gpo_Timings[] = {
    {.name = "GPO_ST", .value = &HD_STATE::T_GPO_ST, .defval = 20, .unit = "ns"},
    {.name = "GPO_PW", .value = &HD_STATE::T_GPO_PW, .defval = 230, .unit = "ns"},
};
const HD_TIMING Power_Timing[] = {
    {.name = "POWER", .value = &HD_STATE::T_POWER, .defval = 500, .unit = "ms"},
};

void put_data(unsigned char byte)
{
    drv_generic_parport_data((unsigned char)(byte ^ HD.invert_data_bits));
}

unsigned char get_data(void)
{
    return (unsigned char)(drv_generic_parport_read() ^ HD.invert_data_bits);
}

unsigned char enable_signal(int k)
{
    const unsigned char enables[4] = {Signal.ENABLE, Signal.ENABLE2, Signal.ENABLE3, Signal.ENABLE4};
    return enables[k];
}

unsigned char enable_mask(unsigned char controller)
{
    unsigned char mask = 0;
    for (int k = 0; k < 4; k++)
        if (controller & (1 << k)) mask |= enable_signal(k);
    return mask;
}

unsigned char control_lines_8bit(void)
{
    return Signal.RW | Signal.RS | Signal.ENABLE | Signal.ENABLE2 | Signal.ENABLE3 | Signal.ENABLE4 | Signal.BACKLIGHT |
           Signal.GPO;
}

// Takes the enable lines already combined, so a write combines them once and
// not for every nibble.
void drv_HD_PP_nibble(unsigned char enables, unsigned char nibble)
{
    put_data(nibble);
    ndelay(HD.T_AS);
    put_data(nibble | enables);
    ndelay(HD.T_PW);
    put_data(nibble);
}

void pp_reset_nibble(unsigned char controller, unsigned char nibble)
{
    drv_HD_PP_nibble(enable_mask(controller), nibble);
}

void drv_HD_PP_byte(unsigned char enables, unsigned char data, unsigned char RS)
{
    drv_HD_PP_nibble(enables, RS | (data >> 4));
    ndelay(uint64_t(HD.T_CY > HD.T_AS + HD.T_PW ? HD.T_CY - HD.T_AS - HD.T_PW : 0));
    drv_HD_PP_nibble(enables, RS | (data & 0x0F));
}

// One read of the busy flag and the address counter: one enable pulse, in
// 8-bit mode, the only one this port reads in (see busy_checking).
unsigned char read_status(int k)
{
    const unsigned char e = enable_signal(k);
    drv_generic_parport_control(e, e);
    ndelay(HD.T_PW);
    const unsigned char value = get_data();
    drv_generic_parport_control(e, 0);
    return value;
}

// Data lines in, RS low and RW high, for reads of the instruction register.
void begin_reads(void)
{
    drv_generic_parport_direction(1);
    drv_generic_parport_control(Signal.RS | Signal.RW, Signal.RW);
    ndelay(HD.T_AS);
}

void end_reads(void)
{
    ndelay(HD.T_AH);
    drv_generic_parport_control(Signal.RS | Signal.RW, 0);
    drv_generic_parport_direction(0);
}

const HD_STATUS_READER Status = {.begin = begin_reads, .read = read_status, .end = end_reads};

void drv_HD_PP_busy(unsigned char controller)
{
    drv_HD_busy_wait_all(controller, Status);
}

// Only while the busy flag is in use (a controller whose flag failed is not
// asked again).
int pp_address(int k)
{
    return HD.UseBusy && HD.Bits == 8 ? drv_HD_read_address(k, Status) : -1;
}

void drv_HD_PP_command(unsigned char controller, unsigned char cmd, int delay)
{
    if (HD.UseBusy) drv_HD_PP_busy(controller);
    if (HD.Bits == 8) {
        put_data(cmd);
        drv_generic_parport_control(Signal.RS | Signal.RW, 0);
        ndelay(HD.T_AS);
        drv_generic_parport_toggle(enable_mask(controller), 1, HD.T_PW);
    } else {
        drv_HD_PP_byte(enable_mask(controller), cmd, 0);
    }
    if (!HD.UseBusy) udelay(delay);
}

void data_8bit(unsigned char controller, const char *string, int len, int delay)
{
    if (!HD.UseBusy) {
        drv_generic_parport_control(Signal.RS | Signal.RW, Signal.RS);
        ndelay(HD.T_AS);
    }
    const unsigned char enables = enable_mask(controller);
    for (int i = 0; i < len; i++) {
        if (HD.UseBusy) {
            drv_HD_PP_busy(controller);
            drv_generic_parport_control(Signal.RS | Signal.RW, Signal.RS);
            ndelay(HD.T_AS);
        }
        put_data((unsigned char)string[i]);
        drv_generic_parport_toggle(enables, 1, HD.T_PW);
        if (!HD.UseBusy) udelay(delay);
    }
}

void drv_HD_PP_data(unsigned char controller, const char *string, int len, int delay)
{
    if (len <= 0) return;
    if (HD.Bits == 8) {
        data_8bit(controller, string, len, delay);
        return;
    }
    const unsigned char enables = enable_mask(controller);
    for (int i = 0; i < len; i++) {
        if (HD.UseBusy) drv_HD_PP_busy(controller);
        drv_HD_PP_byte(enables, (unsigned char)string[i], Signal.RS);
        if (!HD.UseBusy) udelay(delay);
    }
}

int read_bits(const char *section)
{
    if (cfg_number(section, "Bits", 8, 4, 8, &HD.Bits) < 0) return -1;
    if (HD.Bits != 4 && HD.Bits != 8) {
        CFG_PLACE place(section, "Bits");
        message(0, "%s: bad %s.Bits '%d' from %s, should be '4' or '8'", HD.Name, section, HD.Bits, cfg_source());
        return -1;
    }
    if ((HD.Capabilities & CAP_LCM162) && HD.Bits == 4) {
        message(0, "%s: Model '%s' does not support %d bit mode!", HD.Name, Models[HD.Model].name, HD.Bits);
        HD.Bits = 8;
    }
    message(1, "%s: using %d bit mode", HD.Name, HD.Bits);
    return 0;
}

unsigned char wire_one(const WIRE &w)
{
    if (HD.Capabilities & CAP_LCM162) return w.lcm162 ? drv_generic_parport_hardwire_ctrl(w.name, w.lcm162) : 0;
    if (HD.Bits == 4 && w.data4) return drv_generic_parport_wire_data(w.name, w.data4);
    return drv_generic_parport_wire_ctrl(w.name, w.ctrl);
}

int wire_signals(void)
{
    for (const WIRE &w : Wires) {
        const unsigned char mask = wire_one(w);
        if (mask == PARPORT_WIRE_ERROR) return -1;
        Signal.*w.signal = mask;
    }
    if (!Signal.BACKLIGHT) HD.Capabilities &= ~CAP_BACKLIGHT;
    if (!Signal.GPO) HD.Capabilities &= ~CAP_GPO;
    if (!Signal.GPI) HD.Capabilities &= ~CAP_GPI;
    return 0;
}

// Whether the wire sits on the data register (4-bit mode) or the control register.
bool on_data_lines(const WIRE &w)
{
    return !(HD.Capabilities & CAP_LCM162) && HD.Bits == 4 && w.data4;
}

// Each controller needs its own enable line, or its rows stay blank; and one
// port line carries one signal (a backlight on the enable line would strobe
// the display with every change of the light).
int check_wiring(const char *section)
{
    for (int k = 1; k < HD.numControllers; k++) {
        if (enable_signal(k)) continue;
        const std::string key = "Wire.ENABLE" + std::to_string(k + 1);
        CFG_PLACE place(section, key.c_str());
        message(0, "%s: %d controllers need %s on a port line, not GND", HD.Name, HD.numControllers, key.c_str());
        return -1;
    }
    for (size_t i = 0; i < std::size(Wires); i++) {
        if (on_data_lines(Wires[i]) && (Signal.*Wires[i].signal & NIBBLE_LINES)) {
            const std::string key = std::string("Wire.") + Wires[i].name;
            CFG_PLACE place(section, key.c_str());
            message(0, "%s: Wire.%s is on one of DB0..DB3, which carry the data in 4-bit mode", HD.Name, Wires[i].name);
            return -1;
        }
        for (size_t j = 0; j < i; j++) {
            if (!(Signal.*Wires[i].signal & Signal.*Wires[j].signal) ||
                on_data_lines(Wires[i]) != on_data_lines(Wires[j]))
                continue;
            const std::string key = std::string("Wire.") + Wires[i].name;
            CFG_PLACE place(section, key.c_str());
            message(0, "%s: Wire.%s and Wire.%s are on the same port line, each signal needs its own", HD.Name,
                    Wires[i].name, Wires[j].name);
            return -1;
        }
    }
    return 0;
}

// Timings of a line that is not wired have no effect, and are no typing mistake.
void read_timings_if(bool wired, const char *section, const HD_TIMING *table, int count)
{
    if (wired) {
        drv_HD_read_timings(section, table, count);
        return;
    }
    for (int i = 0; i < count; i++) cfg_known(section, (std::string("Timing.") + table[i].name).c_str());
}

void read_timings(const char *section)
{
    drv_HD_read_bus_timings(section);
    read_timings_if(Signal.GPO, section, Gpo_Timings, int(std::size(Gpo_Timings)));
    drv_HD_read_exec_timings(section);
    read_timings_if(Signal.POWER, section, Power_Timing, int(std::size(Power_Timing)));
}

// An enable line that stood high (a PC port idles with STROBE high) latches
// whatever is on the bus as it falls: it falls alone, so RS and RW hold past
// the edge, and the longest instruction gets time to finish before the reset.
void rest_and_power(void)
{
    if (HD.Bits == 8) {
        drv_generic_parport_control(enable_mask(0x0F), 0);
        drv_generic_parport_control(control_lines_8bit() | Signal.POWER, 0);
    } else {
        drv_generic_parport_control(Signal.GPO | Signal.BACKLIGHT | Signal.POWER, 0);
        put_data(0);
    }
    drv_generic_parport_direction(0);
    if (Signal.POWER) {
        drv_generic_parport_control(Signal.POWER, Signal.POWER);
        udelay_sleep_ms(unsigned(HD.T_POWER));
    }
    udelay(HD.T_CLEAR);
}

void busy_checking(const char *section)
{
    cfg_number(section, "UseBusy", 0, 0, 1, &HD.UseBusy);
    CFG_PLACE place(section, "UseBusy");
    if (HD.UseBusy && !Signal.RW) {
        message(0, "%s: busy-flag checking is impossible with RW wired to GND!", HD.Name);
        HD.UseBusy = 0;
    }
    if (HD.UseBusy && HD.Bits == 4 && !(HD.Capabilities & CAP_BUSY4BIT)) {
        message(0, "%s: Model '%s' does not support busy-flag checking in 4 bit mode", HD.Name, Models[HD.Model].name);
        HD.UseBusy = 0;
    }
    // In 4-bit mode RW and the enables sit on the data register: turned to
    // inputs for a read, they float, and no read can take place.
    if (HD.UseBusy && HD.Bits == 4) {
        message(0,
                "%s: busy-flag checking is impossible in 4 bit mode on the parallel port: RW and ENABLE share "
                "the data lines, which a read turns into inputs; using fixed delays",
                HD.Name);
        HD.UseBusy = 0;
    }
    message(1, "%s: %susing busy-flag checking", HD.Name, HD.UseBusy ? "" : "not ");
    if (!HD.UseBusy && (HD.Capabilities & CAP_LCM162))
        message_warning("%s: Model '%s' should definitely use busy-flag checking!", HD.Name, Models[HD.Model].name);
}

void forget(void)
{
    Signal = SIGNALS{};
}

int drv_HD_PP_configure(const char *section)
{
    forget();
    if (read_bits(section) < 0) return -1;
    if (drv_generic_parport_configure(section, HD.Name) != 0) {
        if (!cfg_checking()) message(0, "%s: could not initialize parallel port!", HD.Name);
        return -1;
    }
    if (wire_signals() < 0 || check_wiring(section) < 0) {
        drv_generic_parport_close();
        forget();
        return -1;
    }
    read_timings(section);
    busy_checking(section);
    return 0;
}

int drv_HD_PP_load(const char *section)
{
    if (drv_generic_parport_open(section, HD.Name) != 0) {
        message(0, "%s: could not initialize parallel port!", HD.Name);
        forget();
        return -1;
    }
    rest_and_power();
    return 0;
}

void drv_HD_PP_stop(void)
{
    if (HD.Bits == 8) {
        drv_generic_parport_control(control_lines_8bit(), 0);
    } else {
        put_data(0);
        drv_generic_parport_control(Signal.GPO | Signal.BACKLIGHT | Signal.POWER, 0);
    }
    drv_generic_parport_close();
    forget();
}

int pp_reopen(void)
{
    if (drv_generic_parport_reopen() != 0) return -1;
    rest_and_power();
    return 0;
}

void pp_backlight(int on)
{
    drv_generic_parport_control(Signal.BACKLIGHT, on ? Signal.BACKLIGHT : 0);
}

// The GPO latch takes the data lines on the rising edge of its strobe.
void pp_gpo(void)
{
    put_data(HD.GPO);
    ndelay(HD.T_GPO_ST);
    drv_generic_parport_toggle(Signal.GPO, 1, HD.T_GPO_PW);
}

int pp_gpi(void)
{
    drv_generic_parport_direction(1);
    drv_generic_parport_control(Signal.GPI, Signal.GPI);
    ndelay(uint64_t(HD.T_GPO_PW) + HD.T_GPO_ST);
    const unsigned char value = get_data();
    drv_generic_parport_control(Signal.GPI, 0);
    drv_generic_parport_direction(0);
    return value;
}

}  // namespace

const HD_TRANSPORT drv_HD_PP = {
    .configure = drv_HD_PP_configure,
    .load = drv_HD_PP_load,
    .command = drv_HD_PP_command,
    .data = drv_HD_PP_data,
    .nibble = pp_reset_nibble,
    .stop = drv_HD_PP_stop,
    .reopen = pp_reopen,
    .address = pp_address,
    .backlight = pp_backlight,
    .gpo = pp_gpo,
    .gpi = pp_gpi,
    .node = drv_generic_parport_path,
};
