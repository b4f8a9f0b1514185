// The general-purpose I/O layer: state of up to 32 outputs and inputs, the
// LCD::GPO/LCD::GPI expression functions and the GPO widget's draw
// operation. The driver sets the counts and operations, then calls init.
#pragma once
#include "widgets/widget.h"

enum { GPIO_MAX = 32 };

extern int GPOS;  // outputs of the display, set by the driver (<= 32)
extern int GPIS;  // inputs of the display, set by the driver (<= 32)

// Driver operations, num counted from 0; either may be null.
using drv_gpio_set_fn = int (*)(const int num, const int val);  // returns the value set
using drv_gpio_get_fn = int (*)(const int num);
extern drv_gpio_set_fn drv_generic_gpio_real_set;
extern drv_gpio_get_fn drv_generic_gpio_real_get;

// Logs the counts, clears, registers the GPO class and LCD::GPO/LCD::GPI; 0.
int drv_generic_gpio_init(const char *section, const char *driver);
int drv_generic_gpio_clear(void);         // every output to 0; 0
int drv_generic_gpio_get(const int num);  // reads input num, or -1 out of range
// Sets output num (from 0) through the driver, as LCD::GPO does; nothing out of range.
void drv_generic_gpio_set(const int num, const int value);
int drv_generic_gpio_draw(WIDGET *W);  // GPO widget draw operation; 0 or -1
int drv_generic_gpio_quit(void);       // all outputs off; 0
