// The emulator's two character ROMs as tables (sim_rom_a00.cpp,
// sim_rom_a02.cpp): the glyph and the screen text of each code from 0x10 on;
// below it are the user-defined characters. sim_font looks them up.
#pragma once
#include <cstdint>

struct SIM_ROM_CHAR {
    uint8_t rows[8];   // dot rows top to bottom, bit 4 leftmost; the eighth is the cursor line
    const char *text;  // UTF-8: what the character shows, " " where the chart is blank
};

constexpr int SIM_ROM_FIRST = 0x10;
constexpr int SIM_ROM_CODES = 0x100 - SIM_ROM_FIRST;

extern const SIM_ROM_CHAR SIM_ROM_A00_CHARS[SIM_ROM_CODES];
extern const SIM_ROM_CHAR SIM_ROM_A02_CHARS[SIM_ROM_CODES];
