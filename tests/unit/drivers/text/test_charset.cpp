#include <gtest/gtest.h>

#include <string>

#include "drivers/text/charset.h"
#include "drivers/text/font5x8.h"

namespace {

class Charset : public ::testing::Test {
protected:
    void TearDown() override { charset_exit(); }
};

struct DecodeCase {
    const char *text;
    int bytes;
    uint32_t cp;
};

TEST_F(Charset, DecodesOneCellOfUtf8AndPassesAnyOtherByteThrough)
{
    const DecodeCase cases[] = {
        {"A", 1, 'A'},
        {"\xC2\xB0", 2, 0xB0},             // degree sign
        {"\xD0\x9F", 2, 0x41F},            // П
        {"\xE2\x82\xAC", 3, 0x20AC},       // euro sign
        {"\xF0\x9F\x94\x94", 4, 0x1F514},  // bell
        {"\xDF"
         "C",
         1, CHARSET_BYTE + 0xDF},          // a ROM code written directly
        {"\xC2", 1, CHARSET_BYTE + 0xC2},  // sequence cut short by the end
        {"\xE2\x82"
         "x",
         1, CHARSET_BYTE + 0xE2},                      // ... and by an ASCII byte
        {"\xB0", 1, CHARSET_BYTE + 0xB0},              // stray continuation byte
        {"\xC0\xB0", 1, CHARSET_BYTE + 0xC0},          // overlong
        {"\xE0\x80\xAF", 1, CHARSET_BYTE + 0xE0},      // overlong
        {"\xED\xA0\x80", 1, CHARSET_BYTE + 0xED},      // surrogate
        {"\xF4\x90\x80\x80", 1, CHARSET_BYTE + 0xF4},  // beyond U+10FFFF
        {"\xFF", 1, CHARSET_BYTE + 0xFF},
        {"", 0, 0},
    };
    for (const DecodeCase &c : cases) {
        uint32_t cp = 12345;
        EXPECT_EQ(charset_next(c.text, &cp), c.bytes) << c.text;
        EXPECT_EQ(cp, c.cp) << c.text;
    }
    charset_set(CHARSET_RAW);
    uint32_t cp;
    EXPECT_EQ(charset_next("\xC2\xB0", &cp), 1);
    EXPECT_EQ(charset_rom(cp), 0xC2);
}

TEST_F(Charset, CellsAndBytesCountCharactersNotBytes)
{
    EXPECT_EQ(charset_cells("21.5\xC2\xB0"
                            "C"),
              6);
    EXPECT_EQ(charset_cells("Gr\xC3\xB6\xC3\x9F"
                            "e"),
              5);
    EXPECT_EQ(charset_cells("\xFF\xFE"), 2);
    EXPECT_EQ(charset_bytes("Gr\xC3\xB6\xC3\x9F"
                            "e",
                            3),
              4);
    EXPECT_EQ(charset_bytes("ab", 5), 2);
    charset_set(CHARSET_RAW);
    EXPECT_EQ(charset_cells("21.5\xC2\xB0"
                            "C"),
              7);
}

struct RomCase {
    uint32_t cp;
    int a00, a02;
};

TEST_F(Charset, RomCodesFromTheCharacterCharts)
{
    const RomCase cases[] = {
        {'A', 'A', 'A'},      {'\\', -1, '\\'},   {'~', -1, '~'},
        {0x01, 0x01, 0x01},   {0xB0, 0xDF, 0xB0}, {0xE4, 0xE1, 0xE4},
        {0xF6, 0xEF, 0xF6},   {0xFC, 0xF5, 0xFC}, {0xDF, 0xE2, 0xDF},
        {0xB5, 0xE4, 0xB5},   {0xA5, 0x5C, 0xA5}, {0x2192, 0x7E, 0x1A},
        {0x2190, 0x7F, 0x1B}, {0xE9, -1, 0xE9},   {0xC5, -1, 0xC5},
        {0x3C0, 0xF7, 0x93},  {0x41F, -1, 0x87},  {0x42F, -1, 0xAD},
        {0x438, -1, -1},      {0x440, 'p', 'p'},  {0x410, 'A', 'A'},
        {0xFF71, 0xB1, -1},   {0xFF9F, 0xDF, -1}, {0x2588, 0xFF, -1},
        {0x1F514, -1, 0x98},  {0x20AC, -1, -1},   {CHARSET_BYTE + 0x80, 0x80, 0x80},
        {0x5186, 0xFC, -1},   {0x5343, 0xFA, -1}, {0x4E07, 0xFB, -1},
        {0x2E3, 0xEB, -1},    {0xA0, ' ', ' '},   {0x2016, -1, 0xA0},
        {0x3A6, -1, 0xD8},    {0xF8, -1, 0xF8},   {0xD8, -1, -1},
        {0x23EB, -1, 0x14},   {0x23EC, -1, 0x15}, {0x2010, '-', '-'},
        {0x2012, '-', '-'},   {0x2015, '-', '-'},
    };
    for (const RomCase &c : cases) {
        charset_set(CHARSET_A00);
        EXPECT_EQ(charset_rom(c.cp), c.a00) << std::hex << c.cp;
        charset_set(CHARSET_A02);
        EXPECT_EQ(charset_rom(c.cp), c.a02) << std::hex << c.cp;
    }
}

TEST_F(Charset, StandInsAreOneLetter)
{
    const std::pair<uint32_t, char> cases[] = {
        {0xE9, 'e'},    {0xC5, 'A'},  {0xDF, 's'},   {0x142, 'l'},  {0x17D, 'Z'},  {0x416, 'Z'},   {0x44F, 'y'},
        {0x3A9, 'O'},   {0x3BB, 'l'}, {0xB0, 'o'},   {0x2192, '>'}, {0x20AC, 'E'}, {0x3A2, '?'},   {0x4E07, '?'},
        {0x1F514, '?'}, {'\\', '?'},  {0x2010, '-'}, {0x2015, '-'}, {0x2016, '|'}, {0x2019, '\''}, {0x201D, '"'},
    };
    for (const auto &[cp, letter] : cases) EXPECT_EQ(charset_stand_in(cp), letter) << std::hex << cp;
}

TEST_F(Charset, FontDrawsComposedAndWholeLetters)
{
    unsigned char rows[8];
    ASSERT_TRUE(font5x8_glyph(0xE9, rows));  // é: acute over a five-row e
    const unsigned char e_acute[8] = {0x02, 0x04, 0x0E, 0x11, 0x1F, 0x10, 0x0E, 0x00};
    EXPECT_EQ(std::string(rows, rows + 8), std::string(e_acute, e_acute + 8));
    ASSERT_TRUE(font5x8_glyph(0x15F, rows));  // ş: cedilla below
    EXPECT_EQ(rows[6], 0x04);
    EXPECT_EQ(rows[7], 0x0C);
    ASSERT_TRUE(font5x8_glyph(0x438, rows));  // и
    const unsigned char i_cyr[8] = {0x00, 0x00, 0x11, 0x13, 0x15, 0x19, 0x11, 0x00};
    EXPECT_EQ(std::string(rows, rows + 8), std::string(i_cyr, i_cyr + 8));
    for (uint32_t cp = 0xC0; cp <= 0x17F; cp++) EXPECT_TRUE(font5x8_glyph(cp, rows)) << std::hex << cp;
    for (uint32_t cp = 0x410; cp <= 0x44F; cp++)
        EXPECT_TRUE(font5x8_glyph(cp, rows) || charset_rom(cp) >= 0) << std::hex << cp;
    EXPECT_FALSE(font5x8_glyph(0x4E07, rows));
}

}  // namespace
