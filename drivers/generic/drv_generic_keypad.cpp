// Keypad layer: key reports of the driver run the matching keypad widget.
#include "drivers/generic/drv_generic_keypad.h"

#include "widgets/widget.h"
#include "widgets/widget_keypad.h"

drv_keypad_press_fn drv_generic_keypad_real_press = nullptr;

int drv_generic_keypad_init(const char *, const char *)
{
    widget_register(&Widget_Keypad);
    return 0;
}

int drv_generic_keypad_press(const int num)
{
    int value = drv_generic_keypad_real_press != nullptr ? drv_generic_keypad_real_press(num) : 0;
    WIDGET *w = widget_find(WIDGET_TYPE_KEYPAD, &value);
    if (w != nullptr && w->Class->draw != nullptr) w->Class->draw(w);
    return value;
}

int drv_generic_keypad_quit(void)
{
    return 0;
}
