#include "sim/sim_font.h"

#include "sim/sim_rom.h"

namespace {

const SIM_ROM_CHAR *rom_char(int rom, uint8_t code)
{
    if (code < SIM_ROM_FIRST) return nullptr;
    return &(rom == SIM_ROM_A02 ? SIM_ROM_A02_CHARS : SIM_ROM_A00_CHARS)[code - SIM_ROM_FIRST];
}

}  // namespace

bool sim_font_rom(int rom, uint8_t code, uint8_t rows[8])
{
    const SIM_ROM_CHAR *c = rom_char(rom, code);
    if (!c) return false;
    for (int r = 0; r < 8; r++) rows[r] = c->rows[r];
    return true;
}

const char *sim_font_utf8(int rom, uint8_t code)
{
    static const char *const user[8] = {"\u2460", "\u2461", "\u2462", "\u2463", "\u2464", "\u2465", "\u2466", "\u2467"};
    const SIM_ROM_CHAR *c = rom_char(rom, code);
    return c ? c->text : user[code & 7];
}
