// Keypad widget: one key event bound to an expression.
#include "widgets/widget_keypad.h"

#include <strings.h>

#include <cstdlib>

#include "base/cfg.h"

namespace {

struct KEY_NAME {
    const char *name;
    int key;
};

const KEY_NAME Positions[] = {
    {.name = "up", .key = WIDGET_KEY_UP},         {.name = "down", .key = WIDGET_KEY_DOWN},
    {.name = "left", .key = WIDGET_KEY_LEFT},     {.name = "right", .key = WIDGET_KEY_RIGHT},
    {.name = "cancel", .key = WIDGET_KEY_CANCEL},
};

int keypad_position(const char *section)
{
    CFG_TEXT value = cfg_text(section, "position", "confirm");
    int key = WIDGET_KEY_CONFIRM;
    for (const KEY_NAME &p : Positions)
        if (value != nullptr && strcasecmp(value.get(), p.name) == 0) key = p.key;
    return key;
}

int keypad_state(const char *section)
{
    CFG_TEXT value = cfg_text(section, "state", "pressed");
    return value != nullptr && strcasecmp(value.get(), "released") == 0 ? WIDGET_KEY_RELEASED : WIDGET_KEY_PRESSED;
}

}  // namespace

int widget_keypad_init(WIDGET *Self)
{
    const std::string section = widget_section(Self->name);
    WIDGET_KEYPAD *K = new WIDGET_KEYPAD{};
    property_load(section.c_str(), "expression", nullptr, &K->expression);
    K->key = keypad_state(section.c_str()) + keypad_position(section.c_str());
    Self->data = K;
    return 0;
}

int widget_keypad_draw(WIDGET *Self)
{
    WIDGET_KEYPAD *K = static_cast<WIDGET_KEYPAD *>(Self->data);
    if (K == nullptr) return 0;
    property_eval(&K->expression);
    return N2I(P2N(&K->expression));
}

int widget_keypad_find(WIDGET *Self, void *needle)
{
    const WIDGET_KEYPAD *K = static_cast<const WIDGET_KEYPAD *>(Self->data);
    if (K == nullptr || needle == nullptr) return -1;
    return K->key == *static_cast<const int *>(needle) ? 0 : -1;
}

int widget_keypad_quit(WIDGET *Self)
{
    WIDGET_KEYPAD *K = static_cast<WIDGET_KEYPAD *>(Self->data);
    if (K == nullptr) return 0;
    property_free(&K->expression);
    delete K;
    Self->data = nullptr;
    return 0;
}

const WIDGET_CLASS Widget_Keypad = {
    .name = "keypad",
    .type = WIDGET_TYPE_KEYPAD,
    .init = widget_keypad_init,
    .draw = widget_keypad_draw,
    .find = widget_keypad_find,
    .quit = widget_keypad_quit,
};
