// Bitmap fonts of graphic displays: selection, the compiled-in 5x8 table and
// GNU Unifont's hex file.
#include "drivers/text/font.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "base/cfg.h"
#include "base/message.h"
#include "drivers/text/font5x8.h"
#include "drivers/text/font_table.h"

const char *font_unifont_path = "/usr/share/unifont/unifont.hex";

namespace {

constexpr FONT Fonts[] = {
    {.name = "5x8", .width = 6, .height = 8, .glyph_width = 5},
    {.name = "8x16", .width = 8, .height = 16, .glyph_width = 8},
};
constexpr const char *FONT_DEFAULT = "5x8";

constexpr uint32_t BMP_SIZE = 0x10000;
constexpr int UNIFONT_ROWS = 16;
constexpr size_t NARROW_DIGITS = 2 * UNIFONT_ROWS;  // a glyph 8 pixels wide

const FONT *Current = nullptr;
// Unifont's narrow glyphs by code point; wide ones (16 pixels, two cells)
// are left out, as a cell shows one character.
std::vector<unsigned char> Unifont;
std::vector<bool> Unifont_Has;

bool table_glyph(const FONT_TABLE &table, uint32_t cp, unsigned char *rows)
{
    const FONT_TABLE_GLYPH *end = table.glyphs + table.count;
    const FONT_TABLE_GLYPH *g =
        std::lower_bound(table.glyphs, end, cp, [](const FONT_TABLE_GLYPH &a, uint32_t b) { return a.cp < b; });
    if (g == end || g->cp != cp) return false;
    memcpy(rows, g->rows, size_t(table.rows));
    return true;
}

bool glyph_5x8(uint32_t cp, unsigned char *rows)
{
    if (table_glyph(font_misc_5x8, cp, rows)) return true;
    if (!font5x8_glyph(cp, rows)) return false;
    for (int r = 0; r < 8; r++) rows[r] = static_cast<unsigned char>(rows[r] << 3);  // bit 4 leftmost there
    return true;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// One line "00C4:<32 hex digits>"; a wide glyph or a malformed line is skipped.
void unifont_line(const char *line)
{
    unsigned cp = 0;
    int used = 0;
    if (sscanf(line, "%x:%n", &cp, &used) != 1 || used == 0 || cp >= BMP_SIZE) return;
    const char *hex = line + used;
    size_t digits = strcspn(hex, "\r\n");
    if (digits != NARROW_DIGITS) return;
    unsigned char *rows = &Unifont[size_t(cp) * UNIFONT_ROWS];
    for (int r = 0; r < UNIFONT_ROWS; r++) {
        const int hi = hex_digit(hex[2 * r]), lo = hex_digit(hex[2 * r + 1]);
        if (hi < 0 || lo < 0) return;
        rows[r] = static_cast<unsigned char>(hi << 4 | lo);
    }
    Unifont_Has[cp] = true;
}

int unifont_missing(const char *driver, int err)
{
    message(0, "%s: cannot read the 8x16 font %s: %s (it comes with Debian's unifont package)", driver,
            font_unifont_path, strerror(err));
    return -1;
}

int unifont_load(const char *driver)
{
    FILE *f = fopen(font_unifont_path, "r");
    if (f == nullptr) return unifont_missing(driver, errno);
    Unifont.assign(size_t(BMP_SIZE) * UNIFONT_ROWS, 0);
    Unifont_Has.assign(BMP_SIZE, false);
    char line[256];
    while (fgets(line, sizeof(line), f) != nullptr) unifont_line(line);
    fclose(f);
    message(2, "%s: 8x16 font read from %s", driver, font_unifont_path);
    return 0;
}

}  // namespace

const FONT *font_find(const char *name)
{
    for (const FONT &f : Fonts)
        if (strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

int font_open(const char *section, const char *driver, bool load)
{
    font_close();
    CFG_TEXT name = cfg_text(section, "Font", FONT_DEFAULT);
    CFG_PLACE place(section, "Font");
    const FONT *font = font_find(name ? name.get() : "");
    if (font == nullptr) {
        message(0, "%s: bad %s.Font '%s' from %s, should be '5x8' or '8x16'", driver, section, name ? name.get() : "",
                cfg_source());
        return -1;
    }
    if (font->height == UNIFONT_ROWS) {
        if (!load && access(font_unifont_path, R_OK) != 0) return unifont_missing(driver, errno);
        if (load && unifont_load(driver) < 0) return -1;
    }
    Current = font;
    return 0;
}

const FONT *font_current(void)
{
    return Current;
}

bool font_glyph(uint32_t cp, unsigned char *rows)
{
    if (Current == nullptr) return false;
    memset(rows, 0, size_t(Current->height));
    if (Current->height != UNIFONT_ROWS) return glyph_5x8(cp, rows);
    if (cp >= BMP_SIZE || Unifont_Has.empty() || !Unifont_Has[cp]) return false;
    memcpy(rows, &Unifont[size_t(cp) * UNIFONT_ROWS], UNIFONT_ROWS);
    return true;
}

void font_close(void)
{
    Current = nullptr;
    Unifont = std::vector<unsigned char>();
    Unifont_Has = std::vector<bool>();
}
