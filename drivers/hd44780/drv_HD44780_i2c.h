// HD44780 behind an 8-bit I2C port expander, always 4-bit: PCF8574 and
// MCP23008 boards with configurable wiring of the data, control and backlight
// lines (or a known board's), one write() per byte. Selected
// by the core for Bus "i2c"; reaches the expander through drv_generic_i2c.
#pragma once
#include "drivers/hd44780/drv_HD44780.h"

extern const HD_TRANSPORT drv_HD_I2C;
