// The bitmap fonts of graphic displays: '5x8' (6x8 cells: xfonts-base's
// misc-fixed 5x8 compiled in, completed by the built-in letters of
// font5x8) and '8x16' (GNU Unifont's narrow glyphs of the Basic Multilingual
// Plane, read at start from Debian's unifont package). The generic graphic
// display opens the one its display section's Font key names.
#pragma once
#include <cstdint>

struct FONT {
    const char *name;
    int width, height;  // the cell, pixels
    int glyph_width;    // columns a glyph uses from the left; icons align to them
};

// Where the 8x16 glyphs are read from. Test seam: tests may point it at a
// fixture or at a file that does not exist.
extern const char *font_unifont_path;

// The font named by name ('5x8' or '8x16'), or null.
const FONT *font_find(const char *name);
// Reads Font (default '5x8') of the section, checks it and, unless only
// checking, loads its glyphs; 0, or -1 after a message naming the key.
int font_open(const char *section, const char *driver, bool load);
const FONT *font_current(void);  // null before font_open
// Fills the current font's height rows (bit 7 leftmost) with cp's picture;
// false (rows blank) when the font has none.
bool font_glyph(uint32_t cp, unsigned char *rows);
void font_close(void);  // releases the glyphs; no font current
