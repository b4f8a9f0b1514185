// The keypad layer: registers the keypad widget class and routes key reports
// of the driver to the keypad widget bound to that key.
#pragma once

// Driver operation turning a raw report into a key value; may be null (value 0).
using drv_keypad_press_fn = int (*)(const int num);
extern drv_keypad_press_fn drv_generic_keypad_real_press;

int drv_generic_keypad_init(const char *section, const char *driver);  // 0
int drv_generic_keypad_press(const int num);                           // runs the matching widget; the key value
int drv_generic_keypad_quit(void);                                     // 0
