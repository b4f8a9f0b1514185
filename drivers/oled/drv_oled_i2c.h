// The OLED driver's I2C bus: the panel's controller as an i2c-dev slave
// (Port, Device 0x3C, 0x3D or 'auto'), each window one write() of control
// bytes, commands and data. Used by the OLED core.
#pragma once
#include "drivers/oled/drv_oled.h"

extern const OLED_TRANSPORT drv_oled_i2c;
