// Layout loader: placement keys of a layout section become widget instances.
#include "widgets/layout.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/drv.h"
#include "widgets/widget.h"

namespace {

enum { LAYERS = 3 };

// One placement form of a key; the numbers are one-based in the file.
struct PLACEMENT {
    const char *format;
    int numbers;   // how many %d the format holds
    bool layered;  // the first number is the layer
    int type;
    int layer;  // fixed layer of the forms without one
};

// Tried in this order; "layer:%d.x%d.y%d" gives X in the row slot, Y in the column slot.
const PLACEMENT Placements[] = {
    {.format = "layer:%d.x%d.y%d%n", .numbers = 3, .layered = true, .type = WIDGET_TYPE_XY, .layer = 0},
    {.format = "layer:%d.row%d.col%d%n", .numbers = 3, .layered = true, .type = WIDGET_TYPE_RC, .layer = 0},
    {.format = "row%d.col%d%n", .numbers = 2, .layered = false, .type = WIDGET_TYPE_RC, .layer = 1},
    {.format = "gpo%d%n", .numbers = 1, .layered = false, .type = WIDGET_TYPE_GPO, .layer = 0},
    {.format = "timer%d%n", .numbers = 1, .layered = false, .type = WIDGET_TYPE_TIMER, .layer = 0},
    {.format = "keypad%d%n", .numbers = 1, .layered = false, .type = WIDGET_TYPE_KEYPAD, .layer = 0},
};

// Fills n[0..2] when the whole entry has this form.
bool placement_match(const PLACEMENT &p, const char *entry, int n[3])
{
    int used = -1;
    int got;
    if (p.numbers == 3)
        got = sscanf(entry, p.format, &n[0], &n[1], &n[2], &used);
    else if (p.numbers == 2)
        got = sscanf(entry, p.format, &n[0], &n[1], &used);
    else
        got = sscanf(entry, p.format, &n[0], &used);
    return got == p.numbers && used >= 0 && entry[used] == '\0';
}

// A row and column of the file (from 1) that the display does not have.
void warn_outside(const char *section, const char *entry, const char *widget, int row, int col)
{
    if (DROWS <= 0 || (row >= 0 && row < DROWS && col >= 0 && col < DCOLS)) return;
    CFG_PLACE place(section, entry);
    message_warning("%s: widget '%s' at row %d, column %d is outside the display of %d rows and %d columns", section,
                    widget, row + 1, col + 1, DROWS, DCOLS);
}

// 0 when the entry placed its widget, -1 when that failed (the cause logged).
int layout_place(const char *section, const char *entry, const PLACEMENT &p, const int n[3])
{
    int layer = p.layer;
    const int *pos = n;
    if (p.layered) {
        layer = n[0];
        pos = n + 1;
        if (layer < 0 || layer >= LAYERS) {
            CFG_PLACE place(section, entry);
            message(0, "%s: layer %d out of bounds (0..%d)", section, layer, LAYERS - 1);
            return -1;
        }
    }
    int row = pos[0] - 1;
    int col = p.numbers > 1 ? pos[1] - 1 : 0;
    CFG_TEXT widget = cfg_text(section, entry, nullptr);
    if (widget == nullptr || *widget == '\0') return -1;
    CFG_TEXT keys(cfg_list(widget_section(widget.get()).c_str()));
    if (keys == nullptr || *keys == '\0') {
        CFG_PLACE place(section, entry);
        message(0, "error: widget '%s' has no section, should be defined as Widget %s { class ... }", widget.get(),
                widget.get());
        return -1;
    }
    if (p.type == WIDGET_TYPE_RC) warn_outside(section, entry, widget.get(), row, col);
    return widget_add(widget.get(), p.type, layer, row, col);
}

// 1 when the entry placed a widget, 0 when it is no placement or failed.
int layout_entry(const char *section, const char *entry)
{
    int n[3] = {0, 0, 0};
    for (const PLACEMENT &p : Placements) {
        if (!placement_match(p, entry, n)) continue;
        return layout_place(section, entry, p, n) == 0 ? 1 : 0;
    }
    return 0;
}

}  // namespace

int layout_init(const char *name)
{
    message(1, "initializing layout '%s'", name);
    const std::string section = std::string("Layout:") + name;
    CFG_TEXT list(cfg_list(section.c_str()));
    if (list == nullptr || *list == '\0') {
        CFG_PLACE place(nullptr, "Layout");
        message(0, "layout '%s': no section 'Layout %s { ... }' in %s", name, name, cfg_source());
        return -1;
    }
    for (char *c = list.get(); *c != '\0'; c++) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    int placed = 0;
    char *save = nullptr;
    for (char *entry = strtok_r(list.get(), "|", &save); entry != nullptr; entry = strtok_r(nullptr, "|", &save))
        placed += layout_entry(section.c_str(), entry);
    if (placed == 0) {
        CFG_PLACE place(nullptr, "Layout");
        message(0, "layout '%s' places no widget, should have entries such as Row1.Col1 'Name'", name);
        return -1;
    }
    return 0;
}
