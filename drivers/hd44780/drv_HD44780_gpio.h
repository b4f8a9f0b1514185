// HD44780 on GPIO lines through the kernel's GPIO character device: 8-bit or
// 4-bit, up to four enable lines, busy-flag reading when RW is wired, and a
// backlight line. Selected by the core for Bus "gpio"; reaches the lines
// through drv_generic_gpiochip.
#pragma once
#include "drivers/hd44780/drv_HD44780.h"

extern const HD_TRANSPORT drv_HD_GPIO;
