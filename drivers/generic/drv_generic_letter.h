// Letters the character ROM lacks, drawn from the built-in font into the
// user-defined characters that bars and icons leave free. Bars keep
// priority: the bar engine takes a letter's character back whenever it needs
// one, and the cells that showed the letter fall back to its
// transliteration. Part of the generic text display.
#pragma once
#include <cstdint>

// The layout byte for code point cp in a text being drawn at row, columns
// col..col+cells-1 (its old letters there may be recycled): the ROM code,
// a user character with the letter's picture, a transliteration or '?'.
// *defined is set when a user character was (re)defined for it.
char drv_generic_letter_code(uint32_t cp, int row, int col, int cells, bool *defined);
// Starts a new text draw: letters placed by it are not recycled within it.
void drv_generic_letter_begin(void);
// True if user character k (0-based) holds a letter.
bool drv_generic_letter_holds(int k);
// Gives up the letter in the least useful user character for the bar
// engine: its index, or -1 when no letter holds one.
int drv_generic_letter_yield(void);
// Forgets every letter (the controller was reset or the display layers quit).
void drv_generic_letter_reset(void);
