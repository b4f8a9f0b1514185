// The daemon's own 5x8 font for letters a character ROM lacks (Latin-1 and
// Latin Extended-A letters, Greek, Cyrillic, the degree sign, arrows and a
// few symbols), drawn into free user-defined characters by the generic text
// display.
#pragma once
#include <cstdint>

// Fills eight dot rows (bit 4 leftmost, row 7 the cursor line) with the
// picture of code point cp; false when the font has none.
bool font5x8_glyph(uint32_t cp, unsigned char rows[8]);
