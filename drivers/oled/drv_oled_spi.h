// The OLED driver's SPI bus (4-wire): the controller behind spidev (Port,
// Speed), its D/C and RES lines on a GPIO chip (Chip, Wire.DC, Wire.RESET).
// Used by the OLED core.
#pragma once
#include "drivers/oled/drv_oled.h"

extern const OLED_TRANSPORT drv_oled_spi;
