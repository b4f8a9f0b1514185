// Keypad layer: key reports of the driver run the matching keypad widget.
#include "drivers/generic/drv_generic_keypad.h"

#include <utility>

#include "clients/clients_protocol.h"
#include "widgets/widget.h"
#include "widgets/widget_keypad.h"

drv_keypad_press_fn drv_generic_keypad_real_press = nullptr;

namespace {

bool TakenByClient[CLIENTS_KEYS];  // the press of the key at this position went to a client

}  // namespace

int drv_generic_keypad_init(const char *, const char *)
{
    widget_register(&Widget_Keypad);
    return 0;
}

int drv_generic_keypad_press(const int num)
{
    int value = drv_generic_keypad_real_press != nullptr ? drv_generic_keypad_real_press(num) : 0;
    // A key a client program took is its own: the layout's widget for it
    // stays quiet, on its release too.
    for (int position = 0; position < CLIENTS_KEYS; position++) {
        if (!(value & (1 << position))) continue;
        bool taken = value & WIDGET_KEY_PRESSED ? (TakenByClient[position] = clients_keypad(position))
                                                : std::exchange(TakenByClient[position], false);
        if (taken) return value;
    }
    WIDGET *w = widget_find(WIDGET_TYPE_KEYPAD, &value);
    if (w != nullptr && w->Class->draw != nullptr) w->Class->draw(w);
    return value;
}

int drv_generic_keypad_quit(void)
{
    for (bool &taken : TakenByClient) taken = false;
    return 0;
}
