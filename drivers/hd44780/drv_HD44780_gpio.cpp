#include "drivers/hd44780/drv_HD44780_gpio.h"

#include <cstdint>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/generic/drv_generic_gpio.h"
#include "drivers/bus/drv_generic_gpiochip.h"
#include "runtime/clock.h"
#include "runtime/qprintf.h"
#include "runtime/udelay.h"

namespace {

// The pins of the Raspberry Pi hd44780-lcd overlay (BCM numbering).
enum { SIG_RS, SIG_RW, SIG_E1, SIG_E2, SIG_E3, SIG_E4, SIG_BACKLIGHT, SIG_DB0, SIG_COUNT = SIG_DB0 + 8 };

struct WIRE {
    const char *name;
    const char *deflt;
};
const WIRE Wires[SIG_COUNT] = {
    {"RS", "20"},       {"RW", "GND"},        {"ENABLE", "21"}, {"ENABLE2", "GND"}, {"ENABLE3", "GND"},
    {"ENABLE4", "GND"}, {"BACKLIGHT", "GND"}, {"DB0", "GND"},   {"DB1", "GND"},     {"DB2", "GND"},
    {"DB3", "GND"},     {"DB4", "6"},         {"DB5", "13"},    {"DB6", "19"},      {"DB7", "26"},
};
constexpr const char *DEFAULT_CHIP = "/dev/gpiochip0";

// Bit of each signal in the request's masks (0: not wired).
struct SIGNALS {
    uint64_t bit[SIG_COUNT];
    uint64_t data;            // the DB lines in use
    uint64_t nibble[16];      // a nibble on DB4..DB7
    uint64_t low_nibble[16];  // a nibble on DB0..DB3 (8-bit mode)
};
SIGNALS Signal = {};
GPIOCHIP_LINE Lines[SIG_COUNT];  // the wired signals in request order, from configure
int Which[SIG_COUNT];            // the signal of each
int Count = 0;
bool backlight_on = false;
int64_t last_rise = 0;  // the last enable pulse began, for the cycle time

uint64_t enables(unsigned char controller)
{
    uint64_t mask = 0;
    for (int k = 0; k < 4; k++)
        if (controller & (1 << k)) mask |= Signal.bit[SIG_E1 + k];
    return mask;
}

uint64_t levels(bool rs, bool rw)
{
    return (rs ? Signal.bit[SIG_RS] : 0) | (rw ? Signal.bit[SIG_RW] : 0) |
           (backlight_on ? Signal.bit[SIG_BACKLIGHT] : 0);
}

// The enable rises no sooner than a cycle after its last rise.
void raise(uint64_t e, int64_t setup)
{
    const int64_t wait = last_rise + HD.T_CY - clock_ns();
    ndelay(uint64_t(wait > setup ? wait : setup));
    last_rise = clock_ns();
    drv_generic_gpiochip_set(e, e);
    ndelay(HD.T_PW);
}

// RS and the data lines change together in one request, the enable rises
// after the address set-up time; data is latched as it falls.
void transfer(uint64_t e, bool rs, uint64_t data)
{
    const uint64_t mask = Signal.bit[SIG_RS] | Signal.bit[SIG_RW] | Signal.data;
    drv_generic_gpiochip_set(mask, levels(rs, false) | data);
    raise(e, HD.T_AS);
    drv_generic_gpiochip_set(e, 0);
    ndelay(HD.T_AH);
}

void write_byte(unsigned char controller, unsigned char byte, bool rs)
{
    const uint64_t e = enables(controller);
    if (HD.Bits == 8) {
        transfer(e, rs, Signal.nibble[byte >> 4] | Signal.low_nibble[byte & 0x0F]);
        return;
    }
    transfer(e, rs, Signal.nibble[byte >> 4]);
    transfer(e, rs, Signal.nibble[byte & 0x0F]);
}

void gpio_reset_nibble(unsigned char controller, unsigned char nibble)
{
    transfer(enables(controller), false, Signal.nibble[nibble & 0x0F]);
}

// The nibble the lines of table carry.
unsigned char nibble_of(uint64_t lines, const uint64_t *table)
{
    unsigned char value = 0;
    for (unsigned char n = 1; n < 16; n <<= 1)
        if (lines & table[n]) value |= n;
    return value;
}

// One read pulse: the data lines while E is high (the controller's data
// delay, 160 ns, is well inside the pulse width).
uint64_t read_pulse(uint64_t e)
{
    raise(e, 0);
    const uint64_t lines = drv_generic_gpiochip_get(Signal.data);
    drv_generic_gpiochip_set(e, 0);
    return lines;
}

// Busy flag and address. In 4-bit mode a read takes two pulses, high half
// first: a single one would leave the interface half a byte out of step.
unsigned char read_status(int k)
{
    const uint64_t e = Signal.bit[SIG_E1 + k];
    const uint64_t first = read_pulse(e);
    const unsigned char high = nibble_of(first, Signal.nibble);
    if (HD.Bits == 8) return (unsigned char)(high << 4 | nibble_of(first, Signal.low_nibble));
    const int64_t low_time = HD.T_CY > HD.T_PW ? HD.T_CY - HD.T_PW : 0;
    ndelay(uint64_t(low_time));
    return (unsigned char)(high << 4 | nibble_of(read_pulse(e), Signal.nibble));
}

// The data lines turn to inputs with RW high, so the module drives them
// only while the host listens; back to outputs after the hold time.
void begin_reads(void)
{
    drv_generic_gpiochip_direction(Signal.data, levels(false, true));
    ndelay(HD.T_AS);
}

void end_reads(void)
{
    ndelay(HD.T_AH);
    drv_generic_gpiochip_direction(0, levels(false, false));
}

const HD_STATUS_READER Status = {.begin = begin_reads, .read = read_status, .end = end_reads};

void wait_ready(unsigned char controller)
{
    drv_HD_busy_wait_all(controller, Status);
}

// The address counter, read once the busy flag is down and t_ADD has passed;
// only while the busy flag is in use.
int gpio_address(int k)
{
    return HD.UseBusy ? drv_HD_read_address(k, Status) : -1;
}

void gpio_command(unsigned char controller, unsigned char cmd, int delay)
{
    if (HD.UseBusy) wait_ready(controller);
    write_byte(controller, cmd, false);
    if (!HD.UseBusy) udelay(delay);
}

void gpio_data(unsigned char controller, const char *string, int len, int delay)
{
    for (int i = 0; i < len; i++) {
        if (HD.UseBusy) wait_ready(controller);
        write_byte(controller, (unsigned char)string[i], true);
        if (!HD.UseBusy) udelay(delay);
    }
}

int read_bits(const char *section)
{
    if (cfg_number(section, "Bits", 4, 4, 8, &HD.Bits) < 0) return -1;
    if (HD.Bits != 4 && HD.Bits != 8) {
        message(0, "%s: bad %s.Bits '%d' from %s, should be '4' or '8'", HD.Name, section, HD.Bits, cfg_source());
        return -1;
    }
    message(1, "%s: using %d bit mode", HD.Name, HD.Bits);
    return 0;
}

// A signal the display needs but the wiring leaves on ground.
bool needed(int s)
{
    if (s == SIG_RS || s == SIG_E1) return true;
    if (s >= SIG_E2 && s <= SIG_E4) return s - SIG_E1 < HD.numControllers;
    if (s >= SIG_DB0) return HD.Bits == 8 || s >= SIG_DB0 + 4;
    return false;
}

// A second signal on a line is refused; names are compared once resolved.
int check_twice(const char *section, int upto)
{
    for (int i = 0; i < upto; i++)
        if (Lines[i].offset >= 0 && Lines[i].offset == Lines[upto].offset) {
            char key[32];
            qprintf(key, sizeof(key), "Wire.%s", Lines[upto].name);
            CFG_PLACE place(section, key);
            message(0, "%s: line %d is Wire.%s already", HD.Name, Lines[upto].offset, Lines[i].name);
            return -1;
        }
    return 0;
}

// The wired signals into Lines, in request order; -1 after a message.
int wire_lines(const char *section)
{
    Count = 0;
    for (int s = 0; s < SIG_COUNT; s++) {
        // DB0..DB3 of a 4-bit module and the enables of absent controllers
        // have no effect, and are no typing mistake either.
        if ((s >= SIG_DB0 && s < SIG_DB0 + 4 && HD.Bits == 4) ||
            (s >= SIG_E2 && s <= SIG_E4 && s - SIG_E1 >= HD.numControllers)) {
            char key[32];
            qprintf(key, sizeof(key), "Wire.%s", Wires[s].name);
            cfg_known(section, key);
            continue;
        }
        GPIOCHIP_LINE &line = Lines[Count];
        if (drv_generic_gpiochip_wire(Wires[s].name, Wires[s].deflt, s == SIG_BACKLIGHT, &line) < 0) return -1;
        if (line.offset == GPIOCHIP_NOT_WIRED) {
            if (!needed(s)) continue;
            char key[32];
            qprintf(key, sizeof(key), "Wire.%s", Wires[s].name);
            CFG_PLACE place(section, key);
            message(0, "%s: the display needs this line (%d-bit mode, %d controller(s))", HD.Name, HD.Bits,
                    HD.numControllers);
            return -1;
        }
        if (check_twice(section, Count) < 0) return -1;
        Which[Count++] = s;
    }
    return 0;
}

void build_tables(void)
{
    for (int i = 0; i < Count; i++) Signal.bit[Which[i]] = uint64_t(1) << i;
    for (int i = 0; i < 8; i++) Signal.data |= Signal.bit[SIG_DB0 + i];
    for (int n = 0; n < 16; n++)
        for (int i = 0; i < 4; i++)
            if (n & (1 << i)) {
                Signal.nibble[n] |= Signal.bit[SIG_DB0 + 4 + i];
                Signal.low_nibble[n] |= Signal.bit[SIG_DB0 + i];
            }
}

// GPO's and GPI's would need lines of their own; this bus has none for them.
void gpio_limits(void)
{
    if (GPOS > 0) message(0, "%s: GPO's are not supported on the GPIO bus", HD.Name);
    if (GPIS > 0) message(0, "%s: GPI's are not supported on the GPIO bus", HD.Name);
    GPOS = GPIS = 0;
    HD.Capabilities &= ~(CAP_GPO | CAP_GPI);
    bool backlight = false;
    for (int i = 0; i < Count; i++) backlight |= Which[i] == SIG_BACKLIGHT;
    if (!backlight) HD.Capabilities &= ~CAP_BACKLIGHT;
}

bool rw_wired(void)
{
    for (int i = 0; i < Count; i++)
        if (Which[i] == SIG_RW) return true;
    return false;
}

void busy_checking(const char *section)
{
    cfg_number(section, "UseBusy", 0, 0, 1, &HD.UseBusy);
    CFG_PLACE place(section, "UseBusy");
    if (HD.UseBusy && !rw_wired()) {
        message(0, "%s: busy-flag checking is impossible with RW wired to GND!", HD.Name);
        HD.UseBusy = 0;
    }
    message(1, "%s: %susing busy-flag checking", HD.Name, HD.UseBusy ? "" : "not ");
}

void forget(void)
{
    Signal = SIGNALS{};
    for (GPIOCHIP_LINE &line : Lines) line = GPIOCHIP_LINE{};
    Count = 0;
    backlight_on = false;
    last_rise = 0;
}

// Every key of the bus; the chip is not opened, so line names wait for load.
int gpio_configure(const char *section)
{
    forget();
    if (read_bits(section) < 0) return -1;
    drv_generic_gpiochip_configure(section, HD.Name, "Port", DEFAULT_CHIP);
    if (wire_lines(section) < 0) {
        drv_generic_gpiochip_close();
        forget();
        return -1;
    }
    gpio_limits();
    drv_HD_read_bus_timings(section);
    drv_HD_read_exec_timings(section);
    busy_checking(section);
    return 0;
}

int resolve_lines(const char *section)
{
    for (int i = 0; i < Count; i++)
        if (drv_generic_gpiochip_resolve(&Lines[i]) < 0 || check_twice(section, i) < 0) return -1;
    return 0;
}

// Every line starts low: enables idle, RW writing, the backlight off.
int gpio_load(const char *section)
{
    if (drv_generic_gpiochip_open() < 0 || resolve_lines(section) < 0 ||
        drv_generic_gpiochip_request(Lines, Count, 0) < 0) {
        drv_generic_gpiochip_close();
        forget();
        return -1;
    }
    build_tables();
    return 0;
}

void gpio_stop(void)
{
    uint64_t all = 0;
    for (uint64_t bit : Signal.bit) all |= bit;
    drv_generic_gpiochip_set(all, 0);
    drv_generic_gpiochip_close();
    forget();
}

int gpio_reopen(void)
{
    if (drv_generic_gpiochip_reopen() != 0) return -1;
    backlight_on = false;  // every line low again, as load left them
    last_rise = 0;
    return 0;
}

void gpio_backlight(int on)
{
    backlight_on = on != 0;
    drv_generic_gpiochip_set(Signal.bit[SIG_BACKLIGHT], backlight_on ? Signal.bit[SIG_BACKLIGHT] : 0);
}

}  // namespace

const HD_TRANSPORT drv_HD_GPIO = {
    .configure = gpio_configure,
    .load = gpio_load,
    .command = gpio_command,
    .data = gpio_data,
    .nibble = gpio_reset_nibble,
    .stop = gpio_stop,
    .reopen = gpio_reopen,
    .address = gpio_address,
    .backlight = gpio_backlight,
    .gpo = nullptr,
    .gpi = nullptr,
    .node = nullptr,
};
