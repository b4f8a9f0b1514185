// Colour texts of widget sections.
#include "widgets/color.h"

#include <cstdlib>
#include <cstring>

#include "base/cfg.h"
#include "base/message.h"

int color2RGBA(const char *color, RGBA *C)
{
    if (color == nullptr || *color == '\0') return -1;
    char *end;
    unsigned long value = strtoul(color, &end, 16);
    if (*end != '\0') return -1;
    if (strlen(color) == 8) {
        C->R = (value >> 24) & 0xff;
        C->G = (value >> 16) & 0xff;
        C->B = (value >> 8) & 0xff;
        C->A = value & 0xff;
    } else {
        C->R = (value >> 16) & 0xff;
        C->G = (value >> 8) & 0xff;
        C->B = value & 0xff;
        C->A = 0xff;
    }
    return 0;
}

int widget_color(const char *section, const char *name, const char *key, RGBA *C)
{
    *C = RGBA{};
    CFG_TEXT color = cfg_text(section, key, nullptr);
    if (color == nullptr || *color == '\0') return 0;
    if (color2RGBA(color.get(), C) == 0) return 1;
    CFG_PLACE place(section, key);
    message_warning("widget '%s': ignoring illegal %s color '%s'", name, key, color.get());
    return 0;
}
