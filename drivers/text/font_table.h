// A bitmap font compiled into the daemon: glyphs sorted by code point, each
// in a cell of rows rows, bit 7 the leftmost pixel. Generated at build time
// by font_table_gen from a packaged X11 font; read by the font module.
#pragma once
#include <cstddef>
#include <cstdint>

enum { FONT_TABLE_ROWS_MAX = 16 };

struct FONT_TABLE_GLYPH {
    uint32_t cp;
    unsigned char rows[FONT_TABLE_ROWS_MAX];
};

struct FONT_TABLE {
    const FONT_TABLE_GLYPH *glyphs;
    size_t count;
    int rows;
};

// xfonts-base's misc-fixed 5x8 (ISO 10646): ASCII, Latin-1 and more.
extern const FONT_TABLE font_misc_5x8;
