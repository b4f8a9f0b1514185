// Letters in user characters: one slot per user character, recycled
// least-recently-used among those no other text shows.
#include "drivers/generic/drv_generic_letter.h"

#include <array>

#include "drivers/text/charset.h"
#include "drivers/drv.h"
#include "drivers/generic/drv_generic_bar.h"
#include "drivers/generic/drv_generic_text.h"
#include "drivers/text/font5x8.h"

namespace {

constexpr int SLOTS = 64;         // generous bound for CHARS
constexpr int PICTURE_ROWS = 32;  // generous bound for YRES
constexpr uint32_t NONE = 0xFFFFFFFF;

struct SLOT {
    uint32_t cp;         // NONE: no letter
    unsigned long used;  // draw in which it was last placed
};

std::array<SLOT, SLOTS> Slot;
unsigned long Draw = 0;
bool Cleared = false;

int slot_count(void)
{
    int n = CHARS - ICONS;
    return n < 0 ? 0 : n < SLOTS ? n : SLOTS;
}

void clear_if_needed(void)
{
    if (!Cleared) {
        for (SLOT &s : Slot) s = SLOT{.cp = NONE, .used = 0};
        Cleared = true;
    }
}

char code_of(int k)
{
    return static_cast<char>(CHAR0 + k);
}

int slot_holding(uint32_t cp, int n)
{
    for (int k = 0; k < n; k++)
        if (Slot[k].cp == cp) return k;
    return -1;
}

int slot_free(int n)
{
    for (int k = 0; k < n; k++)
        if (Slot[k].cp == NONE && !drv_generic_text_bar_holds(k)) return k;
    return -1;
}

// The least recently placed letter that no cell outside row, col..col+cells-1
// shows and, for a text draw, that the text does not use itself.
int slot_recyclable(int n, int row, int col, int cells, bool drawing)
{
    int best = -1;
    for (int k = 0; k < n; k++) {
        const SLOT &s = Slot[k];
        if (s.cp == NONE || (drawing && s.used == Draw) || drv_generic_text_layout_shows(code_of(k), row, col, cells))
            continue;
        if (best < 0 || s.used < Slot[best].used) best = k;
    }
    return best;
}

bool slot_define(int k, uint32_t cp)
{
    unsigned char picture[PICTURE_ROWS] = {};
    if (YRES < 8 || YRES > PICTURE_ROWS || XRES < 5 || !font5x8_glyph(cp, picture)) return false;
    Slot[k] = SLOT{.cp = cp, .used = Draw};
    drv_generic_text_defchar(CHAR0 + k, picture);
    return true;
}

}  // namespace

void drv_generic_letter_begin(void)
{
    Draw++;
}

char drv_generic_letter_code(uint32_t cp, int row, int col, int cells, bool *defined)
{
    int rom = charset_rom(cp);
    if (rom >= 0) return static_cast<char>(rom);
    clear_if_needed();
    int n = slot_count();
    int k = slot_holding(cp, n);
    if (k >= 0) {
        Slot[k].used = Draw;
        return code_of(k);
    }
    k = slot_free(n);
    if (k < 0) k = slot_recyclable(n, row, col, cells, true);
    if (k < 0 || !slot_define(k, cp)) return charset_stand_in(cp);
    *defined = true;
    return code_of(k);
}

bool drv_generic_letter_holds(int k)
{
    return Cleared && k >= 0 && k < SLOTS && Slot[k].cp != NONE;
}

int drv_generic_letter_yield(void)
{
    clear_if_needed();
    int n = slot_count();
    int k = slot_recyclable(n, -1, 0, 0, false);
    for (int i = 0; k < 0 && i < n; i++)  // all shown: take the least recently placed
        if (Slot[i].cp != NONE && (k < 0 || Slot[i].used < Slot[k].used)) k = i;
    if (k < 0) return -1;
    drv_generic_text_layout_replace(code_of(k), charset_stand_in(Slot[k].cp));
    Slot[k].cp = NONE;
    return k;
}

void drv_generic_letter_reset(void)
{
    Cleared = false;
    Draw = 0;
}
