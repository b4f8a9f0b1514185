// The picture driver: the display drawn by the generic graphic layer as a
// PNG file (8-bit greyscale, a lit pixel white), replaced whole on every
// change at most Rate times a second. libpng is loaded when a start uses
// the driver, so a daemon without this driver never maps it.
#pragma once
#include "drivers/drv.h"

extern DRIVER drv_image;

// The library the picture is written with. Test seam: tests may name one
// that does not exist.
extern const char *drv_image_libpng;
