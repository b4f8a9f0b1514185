#include "test_oled_glass.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "drivers/text/font_table.h"

namespace {

const char *const UNIFONT = "/usr/share/unifont/unifont.hex";

PIXELS rows_of(const unsigned char *bits, int height, int width)
{
    PIXELS rows(size_t(height), std::string(size_t(width), '.'));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width && x < 8; x++)
            if (bits[y] & (0x80 >> x)) rows[y][x] = '#';
    return rows;
}

PIXELS unifont_glyph(uint32_t cp)
{
    static std::map<uint32_t, PIXELS> read;
    if (read.empty()) {
        FILE *f = fopen(UNIFONT, "r");
        char line[128];
        while (f != nullptr && fgets(line, sizeof(line), f) != nullptr) {
            unsigned code = 0, byte = 0;
            int at = 0;
            if (sscanf(line, "%x:%n", &code, &at) != 1 || strcspn(line + at, "\r\n") != 32) continue;
            unsigned char bits[16];
            for (int r = 0; r < 16; r++) {
                sscanf(line + at + 2 * r, "%2x", &byte);
                bits[r] = static_cast<unsigned char>(byte);
            }
            read[code] = rows_of(bits, 16, 8);
        }
        if (f != nullptr) fclose(f);
    }
    auto it = read.find(cp);
    return it == read.end() ? PIXELS{} : it->second;
}

PIXELS misc_glyph(uint32_t cp)
{
    for (size_t i = 0; i < font_misc_5x8.count; i++)
        if (font_misc_5x8.glyphs[i].cp == cp) return rows_of(font_misc_5x8.glyphs[i].rows, 8, 6);
    return {};
}

}  // namespace

PIXELS glass_glyph(const std::string &font, uint32_t cp)
{
    return font == "8x16" ? unifont_glyph(cp) : misc_glyph(cp);
}

PIXELS glass_cut(const PIXELS &picture, int x, int y, int w, int h)
{
    PIXELS cut(size_t(h), std::string(size_t(w), '.'));
    for (int r = 0; r < h; r++)
        for (int c = 0; c < w; c++)
            if (y + r >= 0 && y + r < int(picture.size()) && x + c >= 0 && x + c < int(picture[y + r].size()))
                cut[r][c] = picture[y + r][x + c];
    return cut;
}

std::string glass_text(const PIXELS &picture, int row, int cols, const std::string &font)
{
    static std::map<std::string, std::map<PIXELS, char>> letters;
    std::map<PIXELS, char> &known = letters[font];
    if (known.empty())
        for (int c = 0x7E; c >= 0x20; c--) known[glass_glyph(font, uint32_t(c))] = char(c);  // the lowest wins
    const int w = font == "8x16" ? 8 : 6, h = font == "8x16" ? 16 : 8;
    std::string text;
    for (int col = 0; col < cols; col++) {
        auto it = known.find(glass_cut(picture, col * w, row * h, w, h));
        text += it == known.end() ? '?' : it->second;
    }
    return text.erase(text.find_last_not_of(' ') + 1);
}

int glass_lit(const PIXELS &picture)
{
    int lit = 0;
    for (const std::string &row : picture)
        for (char c : row) lit += c == '#';
    return lit;
}
