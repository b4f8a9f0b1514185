// Layout loader: placement keys of a layout section become widget instances.
#include "widgets/layout.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cfg.h"
#include "core/message.h"
#include "runtime/qprintf.h"
#include "widgets/widget.h"

namespace {

enum { LAYERS = 3 };

// One placement form of a key; the numbers are one-based in the file.
struct PLACEMENT {
    const char *format;
    int numbers;     // how many %d the format holds
    bool layered;    // the first number is the layer
    int type;
    int layer;       // fixed layer of the forms without one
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

void layout_place(const char *section, const char *entry, const PLACEMENT &p, const int n[3])
{
    int layer = p.layer;
    const int *pos = n;
    if (p.layered) {
        layer = n[0];
        pos = n + 1;
        if (layer < 0 || layer >= LAYERS) {
            message(0, "%s: layer %d out of bounds (0..%d)", section, layer, LAYERS - 1);
            return;
        }
    }
    int row = pos[0] - 1;
    int col = p.numbers > 1 ? pos[1] - 1 : 0;
    char *widget = cfg_get(section, entry, nullptr);
    if (widget != nullptr && *widget != '\0')
        widget_add(widget, p.type, layer, row, col);
    free(widget);
}

void layout_entry(const char *section, const char *entry)
{
    int n[3] = {0, 0, 0};
    for (const PLACEMENT &p : Placements) {
        if (placement_match(p, entry, n)) {
            layout_place(section, entry, p, n);
            return;
        }
    }
}

}  // namespace

int layout_init(const char *name)
{
    message(1, "initializing layout '%s'", name);
    char section[256];
    qprintf(section, sizeof(section), "Layout:%s", name);
    char *list = cfg_list(section);
    if (list == nullptr)
        return 0;
    for (char *c = list; *c != '\0'; c++)
        *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    char *save = nullptr;
    for (char *entry = strtok_r(list, "|", &save); entry != nullptr; entry = strtok_r(nullptr, "|", &save))
        layout_entry(section, entry);
    free(list);
    return 0;
}
