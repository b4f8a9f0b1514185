// Displays the kernel drives itself (its hd44780 auxdisplay driver, the
// hd44780-lcd overlay on a Raspberry Pi): written through /dev/lcd with the
// kernel's character-LCD escape sequences for position, clear, backlight
// and user-defined characters. The driver table starts it as "charlcd".
#pragma once
#include "drivers/drv.h"

extern DRIVER drv_charlcd;
