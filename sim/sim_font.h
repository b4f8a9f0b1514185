// The HD44780U character generator as the emulator draws it: the 5x8 ROM
// glyphs (code set A00) for the ASCII range and a few others, and the UTF-8
// text the screen file uses for each character code. Used by the screen and
// PNG writers.
#pragma once
#include <cstdint>

// Fills the eight dot rows (bit 4 leftmost) of a ROM character; false for a
// code the table does not hold (CGRAM codes 0x00..0x0F included).
bool sim_font_rom(uint8_t code, uint8_t rows[8]);
// Text for a character code: ASCII as is, user-defined characters as
// U+2460+n, A00 specials as their look-alikes, others as U+2592.
const char *sim_font_utf8(uint8_t code, char buf[8]);
