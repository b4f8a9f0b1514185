// The HD44780U character generator as the emulator draws it, code set A00
// (Japanese) or A02 (European): the 5x8 ROM glyphs and the UTF-8 text the
// screen file uses for each character code. Used by the screen and PNG
// writers.
#pragma once
#include <cstdint>

enum { SIM_ROM_A00 = 0, SIM_ROM_A02 = 1 };

// Fills the eight dot rows (bit 4 leftmost) of a ROM character of code set
// rom, 0x10..0xFF; false for the user-defined characters' codes 0x00..0x0F.
bool sim_font_rom(int rom, uint8_t code, uint8_t rows[8]);
// Text for a character code: ASCII as is, user-defined characters as
// U+2460+n, other ROM glyphs as what they show, a blank where the chart is.
const char *sim_font_utf8(int rom, uint8_t code);
