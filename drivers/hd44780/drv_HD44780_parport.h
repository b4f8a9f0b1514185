// HD44780 over the PC parallel port: 8-bit or 4-bit, up to four enable lines,
// busy-flag checking, backlight, power, GPO latch and GPI read-back. Selected
// by the core for Bus "parport"; reaches the pins through drv_generic_parport.
#pragma once
#include "drivers/hd44780/drv_HD44780.h"

extern const HD_TRANSPORT drv_HD_PP;
