// The emulator's two character ROMs against the datasheet's charts: where A00
// and A02 draw different glyphs at the same code, the dots of characters
// whose shape is easy to get wrong, and what the screen file writes for them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_font.h"

namespace {

std::vector<std::string> dots(int rom, uint8_t code)
{
    uint8_t rows[8];
    if (!sim_font_rom(rom, code, rows)) return {};
    std::vector<std::string> out;
    for (uint8_t r : rows) {
        std::string line;
        for (int x = 4; x >= 0; x--) line += (r >> x) & 1 ? '#' : '.';
        out.push_back(line);
    }
    return out;
}

const std::vector<std::string> BLANK(8, ".....");

struct TEXT_CASE {
    uint8_t code;
    const char *a00, *a02;  // the screen file's text; " " where the chart is blank
};

TEST(SimFont, EachRomHasItsOwnCharactersAboveAscii)
{
    const TEXT_CASE cases[] = {
        {'A', "A", "A"},
        {0x5C, "\u00a5", "\\"},
        {0x7E, "\u2192", "~"},
        {0x7F, "\u2190", "\u2302"},
        {0xB0, "\uff70", "\u00b0"},
        {0xB1, "\uff71", "\u00b1"},
        {0xDF, "\u00b0", "\u00df"},
        {0xE1, "\u00e4", "\u00e1"},
        {0xEB, "\u02e3", "\u00eb"},
        {0xEF, "\u00f6", "\u00ef"},
        {0xF6, "\u03a3", "\u00f6"},
        {0xFC, "\u5186", "\u00fc"},
        {0xFF, "\u2588", "\u00ff"},
        {0x87, " ", "\u041f"},
        {0x1A, " ", "\u2192"},
        {0x14, " ", "\u23eb"},
        {0x15, " ", "\u23ec"},
        {0xA0, " ", "\u2016"},
        {0xD8, "\uff98", "\u03a6"},
        {0xF8, "x\u0304", "\u00f8"},
    };
    for (const TEXT_CASE &c : cases) {
        SCOPED_TRACE(int(c.code));
        EXPECT_STREQ(sim_font_utf8(SIM_ROM_A00, c.code), c.a00);
        EXPECT_STREQ(sim_font_utf8(SIM_ROM_A02, c.code), c.a02);
        // A blank in the chart is a blank cell, not a missing glyph.
        for (int rom : {SIM_ROM_A00, SIM_ROM_A02}) {
            const char *text = rom == SIM_ROM_A00 ? c.a00 : c.a02;
            EXPECT_EQ(dots(rom, c.code).size(), 8u) << rom;
            if (std::string(text) == " ") {
                EXPECT_EQ(dots(rom, c.code), BLANK) << rom;
            }
        }
    }
    // CGRAM codes are no ROM glyphs in either set.
    EXPECT_TRUE(dots(SIM_ROM_A02, 0x03).empty());
    EXPECT_STREQ(sim_font_utf8(SIM_ROM_A02, 0x03), "\u2463");
    EXPECT_STREQ(sim_font_utf8(SIM_ROM_A00, 0x0B), "\u2463");
}

// Every code the A00 chart leaves blank is blank; every other code from 0x21
// on has dots.
TEST(SimFont, A00IsBlankExactlyWhereItsChartIs)
{
    for (int code = 0x10; code <= 0xFF; code++) {
        const bool blank_in_chart = code < 0x21 || (code >= 0x80 && code <= 0xA0) || code == 0xFE;
        EXPECT_EQ(dots(SIM_ROM_A00, uint8_t(code)) == BLANK, blank_in_chart) << std::hex << code;
    }
}

struct GLYPH_CASE {
    const char *name;
    int rom;
    uint8_t code;
    std::vector<std::string> dots;  // as the chart draws it
};

const GLYPH_CASE Glyphs[] = {
    {"a00_seven_hooked", SIM_ROM_A00, '7', {"#####", "#...#", "....#", "...#.", "..#..", "..#..", "..#..", "....."}},
    {"a00_bracket_at_the_left",
     SIM_ROM_A00,
     '[',
     {"###..", "#....", "#....", "#....", "#....", "#....", "###..", "....."}},
    {"a00_u_umlaut_down_to_the_eighth_row",
     SIM_ROM_A00,
     0xF5,
     {".#.#.", ".....", "#...#", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
    {"a00_division", SIM_ROM_A00, 0xFD, {".....", "..#..", ".....", "#####", ".....", "..#..", ".....", "....."}},
    {"a00_katakana_a", SIM_ROM_A00, 0xB1, {"#####", "....#", "..#.#", "..##.", "..#..", "..#..", ".#...", "....."}},
    {"a00_yen_sign_en", SIM_ROM_A00, 0xFC, {".....", ".....", "#####", "#.#.#", "#####", "#...#", "#...#", "....."}},
    {"a02_letters_one_row_lower",
     SIM_ROM_A02,
     'A',
     {".....", "..#..", ".#.#.", "#...#", "#...#", "#####", "#...#", "#...#"}},
    {"a02_accented_capital",
     SIM_ROM_A02,
     0xC0,
     {".#...", "..#..", "..#..", ".#.#.", "#...#", "#####", "#...#", "#...#"}},
    {"a02_double_bar", SIM_ROM_A02, 0xA0, {".....", "##.##", "##.##", "##.##", "##.##", "##.##", "##.##", "##.##"}},
    {"a02_phi", SIM_ROM_A02, 0xD8, {".....", ".###.", "..#..", ".###.", "#.#.#", ".###.", "..#..", ".###."}},
    {"a02_o_slash", SIM_ROM_A02, 0xF8, {".....", "...#.", "..#..", ".###.", "#.#.#", ".###.", "..#..", ".#..."}},
    {"a02_quotation_mark_at_0xaf",
     SIM_ROM_A02,
     0xAF,
     {".....", "..#..", ".#...", ".##..", ".....", ".....", ".....", "....."}},
    {"a02_triangles_up", SIM_ROM_A02, 0x14, {".....", "..#..", ".###.", "#####", ".....", "..#..", ".###.", "#####"}},
};

class SimRomGlyph : public testing::TestWithParam<GLYPH_CASE> {};

TEST_P(SimRomGlyph, DrawnAsTheChartDrawsIt)
{
    const GLYPH_CASE &c = GetParam();
    EXPECT_EQ(dots(c.rom, c.code), c.dots);
}

INSTANTIATE_TEST_SUITE_P(Charts, SimRomGlyph, testing::ValuesIn(Glyphs),
                         [](const testing::TestParamInfo<GLYPH_CASE> &i) { return std::string(i.param.name); });

}  // namespace
