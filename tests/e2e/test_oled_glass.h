// An emulated OLED's glass read back as cells of a font, for the end-to-end
// tests of the graphic drivers: the glyphs as the packaged fonts draw them
// (misc-fixed 5x8 as compiled in, GNU Unifont's 8x16 read from its file here)
// and the text a row of 6x8 cells shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using PIXELS = std::vector<std::string>;  // rows of '#' (lit) and '.'

// The picture of cp in a cell of the font ('5x8': 6x8, '8x16': 8x16);
// empty when the font has none.
PIXELS glass_glyph(const std::string &font, uint32_t cp);
// The w x h pixels at x, y of a picture; '.' outside it.
PIXELS glass_cut(const PIXELS &picture, int x, int y, int w, int h);
// The text of cells 0..cols-1 of cell row row, each cell read as the
// font's lowest printable ASCII code with its picture, '?' for none;
// trailing blanks cut.
std::string glass_text(const PIXELS &picture, int row, int cols, const std::string &font = "5x8");
// The lit pixels of a picture.
int glass_lit(const PIXELS &picture);
