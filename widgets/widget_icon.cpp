// Icon widget: bitmaps from the configuration and their animation.
#include "widgets/widget_icon.h"

#include <cstdlib>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/drv.h"
#include "runtime/qprintf.h"
#include "runtime/timer.h"

namespace {

// "*" shifts a set pixel into the current map's row, "|" moves to the next map.
void icon_row(WIDGET_ICON *Icon, int row, const char *text)
{
    int map = 0;
    for (const char *c = text; *c != '\0'; c++) {
        if (*c == '|') {
            map++;
            continue;
        }
        if (map >= Icon->maxmap) {
            Icon->maxmap = map + 1;
            Icon->bitmap.resize(static_cast<size_t>(Icon->maxmap) * YRES, 0);
        }
        unsigned char &bits = Icon->bitmap[static_cast<size_t>(map) * YRES + row];
        bits = static_cast<unsigned char>((bits << 1) | (*c == '*' ? 1 : 0));
    }
}

void icon_bitmaps(WIDGET_ICON *Icon, const char *section)
{
    for (int row = 0; row < YRES; row++) {
        char key[32];
        qprintf(key, sizeof(key), "Bitmap.Row%d", row + 1);
        CFG_TEXT text = cfg_text(section, key, "");
        if (text != nullptr) icon_row(Icon, row, text.get());
    }
    // Without any map the cell still has one blank picture to define.
    if (Icon->bitmap.empty()) {
        Icon->bitmap.assign(YRES, 0);
        if (cfg_checking()) {
            CFG_PLACE place(section, "Bitmap.Row1");
            message(0, "widget %s has no bitmap, should have Bitmap.Row1 .. Row%d", section, YRES);
        }
    }
}

}  // namespace

int widget_icon_init(WIDGET *Self)
{
    if (Self->parent != nullptr) {
        Self->data = Self->parent->data;
    } else {
        const std::string section = widget_section(Self->name);
        WIDGET_ICON *Icon = new WIDGET_ICON{};
        property_load(section.c_str(), "speed", "100", &Icon->speed);
        property_load(section.c_str(), "visible", "1", &Icon->visible);
        icon_bitmaps(Icon, section.c_str());
        Icon->ascii = -1;
        Icon->prvmap = -1;
        Self->data = Icon;
    }
    widget_icon_update(Self);
    return 0;
}

void widget_icon_update(void *Self)
{
    WIDGET *W = static_cast<WIDGET *>(Self);
    WIDGET_ICON *Icon = static_cast<WIDGET_ICON *>(W->data);
    if (Icon == nullptr) return;
    if (W->parent == nullptr) {
        property_eval(&Icon->speed);
        property_eval(&Icon->visible);
        if (++Icon->curmap >= Icon->maxmap) Icon->curmap = 0;
    }
    if (W->Class->draw != nullptr) W->Class->draw(W);
    int speed = N2I(P2N(&Icon->speed));
    if (speed > 0) timer_add(widget_icon_update, Self, speed, 1);
}

int widget_icon_quit(WIDGET *Self)
{
    WIDGET_ICON *Icon = static_cast<WIDGET_ICON *>(Self->data);
    Self->data = nullptr;
    if (Self->parent != nullptr || Icon == nullptr) return 0;
    property_free(&Icon->speed);
    property_free(&Icon->visible);
    delete Icon;
    return 0;
}

const WIDGET_CLASS Widget_Icon = {
    .name = "icon",
    .type = WIDGET_TYPE_RC,
    .init = widget_icon_init,
    .draw = nullptr,
    .find = nullptr,
    .quit = widget_icon_quit,
};
