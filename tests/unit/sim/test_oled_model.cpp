// The OLED controller models against command sequences from the SSD1306 and
// SH1106 datasheets: what lands in display RAM under each addressing mode
// and window, which sequences are violations, what reads return, and what
// the glass shows under each row and column mapping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/oled_model.h"
#include "sim/sim_event.h"
#include "sim_violations.h"

namespace {

// "C 81 7F D 01 02": C sends the bytes after it as commands, D as data.
void send(OLED_CONTROLLER *c, const std::string &script, int64_t *t)
{
    std::istringstream in(script);
    std::string word;
    bool dc = false;
    while (in >> word) {
        if (word == "C" || word == "D") {
            dc = word == "D";
            continue;
        }
        oled_byte(c, *t += 1000, dc, uint8_t(strtol(word.c_str(), nullptr, 16)));
    }
}

class Oled : public ::testing::Test {
protected:
    OLED_CONTROLLER c{};
    int64_t t = 1000000;
    void SetUp() override { watch_violations(); }
    void TearDown() override { sim_event_reset(); }
    void power(int model, int width, int height)
    {
        OLED_PANEL p;
        ASSERT_TRUE(oled_panel(model, width, height, &p));
        oled_power_on(&c, p, false, 0);
    }
    // Every byte of display RAM zero, by page addressing (both controllers have it).
    void clear()
    {
        for (int page = 0; page < OLED_PAGES; page++) {
            oled_byte(&c, t += 1000, false, uint8_t(0xB0 | page));
            oled_byte(&c, t += 1000, false, 0x00);
            oled_byte(&c, t += 1000, false, 0x10);
            for (int col = 0; col < oled_columns(&c); col++) oled_byte(&c, t += 1000, true, 0);
        }
    }
    std::set<std::pair<int, int>> lit() const
    {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < c.panel.height; y++)
            for (int x = 0; x < c.panel.width; x++)
                if (oled_pixel(&c, x, y)) out.insert({x, y});
        return out;
    }
};

struct MEMORY_CASE {
    const char *name;
    int model;
    const char *script;
    std::vector<std::vector<int>> cells;  // {page, column, value}
    std::vector<std::string> violations;
};

TEST_F(Oled, CommandSequencesFillMemoryAndFlagWhatTheDatasheetForbids)
{
    const MEMORY_CASE cases[] = {
        {"horizontal window wraps to its start",
         OLED_SSD1306,
         "C 20 00 21 10 12 22 02 03 D 01 02 03 04 05 06 07",
         {{2, 16, 7}, {2, 17, 2}, {2, 18, 3}, {3, 16, 4}, {3, 17, 5}, {3, 18, 6}},
         {}},
        {"vertical addressing runs down the pages",
         OLED_SSD1306,
         "C 20 01 21 00 01 22 00 01 D 0A 0B 0C 0D 0E",
         {{0, 0, 0x0E}, {1, 0, 0x0B}, {0, 1, 0x0C}, {1, 1, 0x0D}},
         {}},
        {"page addressing with a column in two nibbles",
         OLED_SSD1306,
         "C B3 05 12 D AA BB",
         {{3, 0x25, 0xAA}, {3, 0x26, 0xBB}},
         {}},
        {"page addressing wraps within the page",
         OLED_SSD1306,
         "C B0 0F 17 D 11 22",
         {{0, 127, 0x11}, {0, 0, 0x22}},
         {}},
        {"SH1106 writes up to column 131, no further",
         OLED_SH1106,
         "C B1 03 18 D 01 02 03",
         {{1, 131, 1}},
         {"column", "column"}},
        {"SSD1306 with the segments remapped stores column 0 at the far end",
         OLED_SSD1306,
         "C A1 B0 00 10 D 01 02",
         {{0, 127, 1}, {0, 126, 2}},
         {}},
        {"SH1106 has no addressing mode command", OLED_SH1106, "C 20 00", {}, {"unknown"}},
        {"SSD1306 has no DC-DC command", OLED_SSD1306, "C AD 8B", {}, {"unknown", "unknown"}},
        {"addressing mode 3", OLED_SSD1306, "C 20 03", {}, {"range"}},
        {"multiplex ratio of 6 rows on an SSD1306", OLED_SSD1306, "C A8 05", {}, {"range"}},
        {"multiplex ratio of 6 rows on an SH1106", OLED_SH1106, "C A8 05", {}, {}},
        {"offset past 63", OLED_SSD1306, "C D3 40", {}, {"range"}},
        {"charge pump value", OLED_SSD1306, "C 8D 15", {}, {"range"}},
        {"column window ending before it starts", OLED_SSD1306, "C 20 00 21 10 05", {}, {"range"}},
        {"page window past page 7", OLED_SSD1306, "C 20 00 22 00 08", {}, {"range"}},
        {"COM pin configuration", OLED_SSD1306, "C DA 13", {}, {"range"}},
        {"pre-charge phase of 0", OLED_SSD1306, "C D9 F0", {}, {"range"}},
        {"VCOMH level", OLED_SSD1306, "C DB 10", {}, {"range"}},
        {"display on without the charge pump", OLED_SSD1306, "C AF", {}, {"order"}},
        {"charge pump switched while on", OLED_SSD1306, "C 8D 14 AF 8D 10", {}, {"order"}},
        {"SH1106 DC-DC is on after reset", OLED_SH1106, "C AF", {}, {}},
        {"window in page addressing mode", OLED_SSD1306, "C 21 00 7F", {}, {"mode"}},
        {"page command in horizontal mode", OLED_SSD1306, "C 20 00 B0", {}, {"mode"}},
        {"data while a command waits for its parameter",
         OLED_SSD1306,
         "C B0 00 10 81 D 55",
         {{0, 0, 0x55}},
         {"parameter"}},
        {"scrolling without a set-up", OLED_SSD1306, "C 2F", {}, {"order"}},
        {"RAM written while scrolling", OLED_SSD1306, "C 26 00 00 00 07 00 FF 2F D 01", {}, {"scroll"}},
        {"no command at all", OLED_SSD1306, "C FF", {}, {"unknown"}},
    };
    for (const MEMORY_CASE &k : cases) {
        SCOPED_TRACE(k.name);
        violations.clear();
        power(k.model, 128, 64);
        send(&c, k.script, &t);
        for (const auto &cell : k.cells) EXPECT_EQ(c.ram[cell[0]][cell[1]], cell[2]) << cell[0] << "/" << cell[1];
        EXPECT_EQ(violations, k.violations);
    }
}

TEST_F(Oled, ReadsReturnStatusOrMemoryAfterADummy)
{
    power(OLED_SSD1306, 128, 64);
    EXPECT_EQ(oled_read(&c, t, false), 0x46);  // display off
    send(&c, "C 20 00 21 00 7F 22 00 07 D 5A 6B C 21 00 7F 8D 14 AF", &t);
    EXPECT_EQ(oled_read(&c, t, false), 0x06);
    oled_read(&c, t, true);  // dummy
    EXPECT_EQ(oled_read(&c, t, true), 0x5A);
    EXPECT_EQ(oled_read(&c, t, true), 0x6B);
    power(OLED_SH1106, 128, 64);
    EXPECT_EQ(oled_read(&c, t, false), 0x40);
    // Read-modify-write: reads keep the column, writes advance it, the end returns to the start.
    send(&c, "C B0 02 10 E0", &t);
    oled_read(&c, t, true);
    send(&c, "D 0F 0F C EE D 01", &t);
    EXPECT_EQ(c.ram[0][2], 0x01);
    EXPECT_EQ(c.ram[0][3], 0x0F);
    EXPECT_TRUE(violations.empty());
}

struct GLASS_CASE {
    const char *name;
    int model, width, height;
    const char *setup;  // after the RAM is cleared
    std::set<std::pair<int, int>> lit;
};

const char *const STANDARD = "C A1 C8 8D 14 AF";  // mux 64, COM pins 12h are the reset values

TEST_F(Oled, TheGlassShowsRowsAndColumnsAsTheMappingSays)
{
    const std::string standard = STANDARD;
    const GLASS_CASE cases[] = {
        {"usual set-up: page 0 bit 0 top left", OLED_SSD1306, 128, 64, "C A1 C8 8D 14 AF B0 00 10 D 01", {{0, 0}}},
        {"no remaps: turned half round", OLED_SSD1306, 128, 64, "C 8D 14 AF B0 00 10 D 01", {{127, 63}}},
        {"last page, last column", OLED_SSD1306, 128, 64, "C A1 C8 8D 14 AF B7 0F 17 D 80", {{127, 63}}},
        {"offset moves the picture up", OLED_SSD1306, 128, 64, "C A1 C8 D3 08 8D 14 AF B1 00 10 D 01", {{0, 0}}},
        {"start line does the same", OLED_SSD1306, 128, 64, "C A1 C8 48 8D 14 AF B1 00 10 D 01", {{0, 0}}},
        {"128x32 with its sequential COM pins",
         OLED_SSD1306,
         128,
         32,
         "C A1 C8 A8 1F DA 02 8D 14 AF B3 00 10 D 80",
         {{0, 31}}},
        {"128x32 with alternative COM pins loses the row",
         OLED_SSD1306,
         128,
         32,
         "C A1 C8 A8 1F 8D 14 AF B0 00 10 D 01",
         {}},
        {"64x48 sits at column 32", OLED_SSD1306, 64, 48, "C A1 C8 A8 2F 8D 14 AF B0 00 12 D 01", {{0, 0}}},
        {"96x16", OLED_SSD1306, 96, 16, "C A1 C8 A8 0F DA 02 8D 14 AF B1 0F 15 D 80", {{95, 15}}},
        {"SH1106 glass starts at column 2", OLED_SH1106, 128, 64, "C A1 C8 AF B0 02 10 D 01 C B0 00 10 D 01", {{0, 0}}},
        // The SSD1306 remaps segments as data comes in, the SH1106 as it drives them.
        {"SSD1306 remap after the data moves nothing",
         OLED_SSD1306,
         128,
         64,
         "C A1 C8 8D 14 AF B0 00 10 D 01 C A0",
         {{0, 0}}},
        {"SH1106 remap after the data mirrors it", OLED_SH1106, 128, 64, "C A1 C8 AF B0 02 10 D 01 C A0", {{127, 0}}},
        {"display off", OLED_SSD1306, 128, 64, "C A1 C8 8D 14 B0 00 10 D 01", {}},
        {"fewer rows driven than the glass has", OLED_SSD1306, 128, 64, "C A1 C8 A8 0F 8D 14 AF B7 00 10 D 80", {}},
    };
    for (const GLASS_CASE &k : cases) {
        SCOPED_TRACE(k.name);
        violations.clear();
        power(k.model, k.width, k.height);
        clear();
        send(&c, k.setup, &t);
        EXPECT_EQ(lit(), k.lit);
        EXPECT_TRUE(violations.empty());
    }
}

TEST_F(Oled, InverseAndEntireDisplayOn)
{
    power(OLED_SSD1306, 128, 32);
    clear();
    send(&c, "C A1 C8 A8 1F DA 02 8D 14 AF B0 00 10 D 01 C A7", &t);
    EXPECT_EQ(lit().size(), size_t(128 * 32 - 1));
    EXPECT_FALSE(oled_pixel(&c, 0, 0));
    send(&c, "C A5", &t);
    EXPECT_EQ(lit().size(), size_t(128 * 32));
    send(&c, "C A4 A6 AE", &t);
    EXPECT_TRUE(lit().empty());
}

TEST_F(Oled, ResetPulseAndPowerOn)
{
    OLED_PANEL p;
    ASSERT_TRUE(oled_panel(OLED_SSD1306, 128, 64, &p));
    oled_power_on(&c, p, true, 0);
    send(&c, "C AE", &t);  // before any pulse
    oled_reset_line(&c, t, false);
    send(&c, "C AE", &t);                  // while held
    oled_reset_line(&c, t += 1000, true);  // 1 us: too short, still waiting for a pulse
    oled_reset_line(&c, t += 1000, false);
    oled_reset_line(&c, t += 5000, true);
    send(&c, "C 81 10", &t);
    EXPECT_EQ(c.contrast, 0x10);
    oled_reset_line(&c, t += 1000, false);
    oled_reset_line(&c, t += 5000, true);
    EXPECT_EQ(c.contrast, 0x7F);  // the reset value again
    EXPECT_EQ(violations, (std::vector<std::string>{"reset", "reset", "reset"}));
    EXPECT_FALSE(oled_panel(OLED_SH1106, 128, 32, &p));
    EXPECT_FALSE(oled_panel(OLED_SSD1306, 132, 64, &p));
}

}  // namespace
