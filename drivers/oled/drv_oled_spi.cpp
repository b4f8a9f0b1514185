#include "drivers/oled/drv_oled_spi.h"

#include <cstdint>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/bus/drv_generic_gpiochip.h"
#include "drivers/bus/drv_generic_spi.h"
#include "runtime/udelay.h"

namespace {

constexpr const char *DEFAULT_CHIP = "/dev/gpiochip0";
// The usual wiring on a Raspberry Pi header: D/C on GPIO24 (pin 18), RES on
// GPIO25 (pin 22); CS and the clock and data lines are spidev's.
constexpr const char *DEFAULT_DC = "24";
constexpr const char *DEFAULT_RESET = "25";
// RES# low for at least 3 us (SSD1306) or 10 us (SH1106), and the SH1106
// takes commands 2 us after it rises.
constexpr int T_RESET_LOW_US = 10;
constexpr int T_RESET_DONE_US = 10;

enum { LINE_DC = 0, LINE_RESET = 1 };
constexpr uint64_t DC = 1 << LINE_DC;
constexpr uint64_t RESET = 1 << LINE_RESET;

GPIOCHIP_LINE Lines[2] = {{.name = "DC", .offset = GPIOCHIP_NOT_WIRED, .line_name = {}, .active_low = false},
                          {.name = "RESET", .offset = GPIOCHIP_NOT_WIRED, .line_name = {}, .active_low = false}};
int Requested = 0;  // lines in the request: D/C, and RES# when wired
int Dc_Level = -1;  // as last set, -1 unknown

int configure(const char *section, const char *driver, int max_clock_hz)
{
    Requested = 0;
    Dc_Level = -1;
    if (drv_generic_spi_configure(section, driver, max_clock_hz) < 0) return -1;
    drv_generic_gpiochip_configure(section, driver, "Chip", DEFAULT_CHIP);
    if (drv_generic_gpiochip_wire("DC", DEFAULT_DC, false, &Lines[LINE_DC]) < 0 ||
        drv_generic_gpiochip_wire("RESET", DEFAULT_RESET, false, &Lines[LINE_RESET]) < 0)
        return -1;
    if (Lines[LINE_DC].offset == GPIOCHIP_NOT_WIRED) {
        CFG_PLACE place(section, "Wire.DC");
        message(0, "%s: bad %s.Wire.DC 'GND' from %s: the D/C line tells commands from data, it must be wired", driver,
                section, cfg_source());
        return -1;
    }
    Requested = Lines[LINE_RESET].offset == GPIOCHIP_NOT_WIRED ? 1 : 2;
    return 0;
}

// A reset pulse, when RES# is wired (a module may tie it high itself).
void reset_pulse(void)
{
    if (Requested < 2) return;
    drv_generic_gpiochip_set(RESET, 0);
    udelay(T_RESET_LOW_US);
    drv_generic_gpiochip_set(RESET, RESET);
    udelay(T_RESET_DONE_US);
}

int open_bus(void)
{
    if (drv_generic_spi_open() < 0) return -1;
    if (drv_generic_gpiochip_open() < 0) {
        drv_generic_spi_close();
        return -1;
    }
    for (int i = 0; i < Requested; i++)
        if (drv_generic_gpiochip_resolve(&Lines[i]) < 0) {
            drv_generic_gpiochip_close();
            drv_generic_spi_close();
            return -1;
        }
    if (drv_generic_gpiochip_request(Lines, Requested, RESET) < 0) {
        drv_generic_gpiochip_close();
        drv_generic_spi_close();
        return -1;
    }
    Dc_Level = 0;
    reset_pulse();
    return 0;
}

// The panel may have lost power with the bus: it is reset as at a start.
int reopen(void)
{
    if (drv_generic_spi_reopen() < 0 || drv_generic_gpiochip_reopen() < 0) return -1;
    Dc_Level = 0;
    reset_pulse();
    return 0;
}

void dc(int level)
{
    if (level == Dc_Level) return;
    drv_generic_gpiochip_set(DC, level ? DC : 0);
    Dc_Level = level;
}

// D/C# low while commands are clocked in, high for memory bytes.
void send(const unsigned char *commands, int ncommands, const unsigned char *data, int ndata)
{
    if (ncommands > 0) {
        dc(0);
        drv_generic_spi_write(commands, ncommands);
    }
    if (ndata > 0) {
        dc(1);
        drv_generic_spi_write(data, ndata);
    }
}

void close_bus(void)
{
    drv_generic_gpiochip_close();
    drv_generic_spi_close();
    Requested = 0;
    Dc_Level = -1;
}

}  // namespace

const OLED_TRANSPORT drv_oled_spi = {
    .configure = configure,
    .open = open_bus,
    .reopen = reopen,
    .send = send,
    .close = close_bus,
};
