// An HD44780 behind an expander as one candidate board would have it wired:
// the 4-bit reset, instructions and text, and reads of the busy flag and
// address counter where the board wires RW. vitrelune-probe tries each
// candidate with these.
#pragma once
#include <cstdint>

#include "drivers/hd44780/drv_i2c_backpack.h"
#include "probe/probe_expander.h"

// Expander pin masks of a board's signals.
struct PROBE_MAP {
    uint8_t rs, rw, e, backlight;
    uint8_t db[4];  // DB4..DB7
};

PROBE_MAP probe_map(const I2C_BACKPACK *board);

// Resets the controller into 4-bit mode, two lines, display on, cleared,
// with the backlight line at level light (true: high). 0 or -1.
int probe_lcd_reset(PROBE_EXPANDER *x, const PROBE_MAP &m, bool light);
// Text from DDRAM address addr on. 0 or -1.
int probe_lcd_text(PROBE_EXPANDER *x, const PROBE_MAP &m, bool light, uint8_t addr, const char *text);
// True when, after each of two address settings, the busy flag reads clear
// and the address counter reads back what was set: the map is the board's.
bool probe_lcd_answers(PROBE_EXPANDER *x, const PROBE_MAP &m);
// Whether the board's backlight lights on a low output, from its pin left
// undriven: an NPN transistor's base pulls it low (lit on high), a PNP's
// resistor holds it high (lit on low). 0, or -1 when there is no such pin or
// the read failed.
int probe_lcd_backlight_low(PROBE_EXPANDER *x, const PROBE_MAP &m, bool *low);
