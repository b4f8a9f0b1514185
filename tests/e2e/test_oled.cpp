// The OLED driver end to end: the real daemon on the emulated SSD1306 and
// SH1106 modules, read back from their glass and from the bytes on the bus.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_key_check.h"
#include "test_oled_glass.h"
#include "test_system_support.h"

namespace {

const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";
const std::string EXAMPLES = VITRELUNE_SOURCE_DIR "/examples/";

std::string shown(const SIM_SCREEN &s)
{
    std::string text;
    for (const std::string &row : s.pixels) text += row + "\n";
    return text;
}

// A display section for the module, the picture kept still.
std::string oled_section(const std::string &keys)
{
    return "Display 'OLED'\nDisplay OLED {\n    Driver 'OLED'\n    PixelShift 0\n" + keys + "}\n";
}

// The status example's widgets and layout on the module instead of its
// 20x4 display, with a FIFO of the run's own.
std::string status_on(const std::string &keys, const std::string &dir)
{
    std::string text = read_file(EXAMPLES + "status-20x4.conf");
    const size_t from = text.find("Display LCD {"), to = text.find("\n}\n", from);
    text.erase(from, to + 3 - from);
    text.replace(text.find("Display 'LCD'\n"), 14, oled_section(keys));
    return text + "\nPlugin FIFO {\n    fifopath '" + dir + "/vitrelune.fifo'\n}\n";
}

const char *const CLOCK = "[A-Z][a-z]{2} \\d{2} [A-Z][a-z]{2} \\d{2}:\\d{2}:\\d{2}";

bool status_shown(const SIM_SCREEN &s)
{
    const std::string rows[] = {std::string("^") + CLOCK + ".*$", "^CPU +\\d+%.*$", "^Load *[0-9.]+ Mem +\\d+%$",
                                "^(Up \\d+d \\d{2}:\\d{2}:\\d{2}|Rx \\d+k Tx \\d+k|Processes \\d+)$"};
    if (s.pixels.empty()) return false;
    for (int r = 0; r < 4; r++)
        if (!std::regex_match(glass_text(s.pixels, r, 21), std::regex(rows[r]))) return false;
    return true;
}

std::string texts(const SIM_SCREEN &s)
{
    std::string text;
    for (int r = 0; r < int(s.pixels.size()) / 8; r++) text += "|" + glass_text(s.pixels, r, 21) + "|\n";
    return text;
}

struct PANEL_CASE {
    const char *name;
    const char *keys;
};

void PrintTo(const PANEL_CASE &c, std::ostream *os)
{
    *os << c.name;
}

const PANEL_CASE Panels[] = {
    {"ssd1306_128x64", ""},
    {"ssd1306_found_by_scan", "    Device 'auto'\n"},
    {"ssd1306_128x32", "    Size '128x32'\n"},
    {"sh1106", "    Model 'SH1106'\n"},
    {"ssd1306_spi", "    Bus 'spi'\n"},
    {"sh1106_spi", "    Model 'SH1106'\n    Bus 'spi'\n    Wire.RESET 'GND'\n"},
};

class OledPanel : public ::testing::TestWithParam<PANEL_CASE> {};

// The 20x4 status screen's texts, cell for cell in the 5x8 font, its
// beating heart, and a refresh every second that the controller takes
// without a violation.
TEST_P(OledPanel, ShowsTheStatusScreen)
{
    SimRun sim;
    ASSERT_TRUE(sim.start_text(status_on(std::string(GetParam().keys) + "    Refresh 1\n", sim.dir()),
                               {PROGRAM, "-F", "-q", "-f", "{config}"}));
    const bool ok = sim.wait_for(status_shown, 10000);
    const SIM_SCREEN s = sim.screen();
    ASSERT_TRUE(ok) << texts(s) << shown(s) << sim.output();
    const PIXELS beats[] = {
        {"......", ".#.#..", "#####.", "#####.", ".###..", "..#...", "......", "......"},
        {"......", "......", ".#.#..", ".###..", "..#...", "......", "......", "......"},
    };
    const PIXELS heart = glass_cut(s.pixels, 19 * 6, 0, 6, 8);
    EXPECT_TRUE(heart == beats[0] || heart == beats[1]) << shown(s);
    // Two refreshes, each a rewrite of the whole memory.
    EXPECT_TRUE(eventually(
        [&] {
            int rewrites = 0;
            for (const SIM_LOGGED_EVENT &e : sim.events()) rewrites += e.type == "command" && e.kind == "contrast";
            return rewrites >= 3;
        },
        10000));
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.violations(), 0);
    EXPECT_EQ(sim.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Panels, OledPanel, ::testing::ValuesIn(Panels),
                         [](const ::testing::TestParamInfo<PANEL_CASE> &info) { return std::string(info.param.name); });

// Runs a layout of one text at Row1 Col1 until the glass holds lit pixels.
SIM_SCREEN one_text(SimRun &sim, const std::string &keys, const std::string &text, int width)
{
    const std::string conf = oled_section(keys) + "Layout 'L'\nWidget T {\n    class 'Text'\n    expression '" + text +
                             "'\n    width " + std::to_string(width) +
                             "\n}\nLayout L {\n    Row1 {\n        Col1 'T'\n" + "    }\n}\n";
    if (!sim.start_text(conf, {PROGRAM, "-F", "-q", "-f", "{config}"})) return {};
    sim.wait_for([](const SIM_SCREEN &s) { return glass_lit(s.pixels) > 0; }, 10000);
    return sim.screen();
}

// How the glass shows the text "Fj" in the 5x8 font (12x8 pixels) when its
// pixel lx, ly is to land at place(lx, ly): the pixels shown wrong, and how
// many of the text's are lit.
struct FJ_SHOWN {
    int wrong = 0, lit = 0;
};
FJ_SHOWN fj_shown(const PIXELS &glass, const std::function<std::pair<int, int>(int, int)> &place)
{
    const PIXELS f = glass_glyph("5x8", 'F'), j = glass_glyph("5x8", 'j');
    FJ_SHOWN r;
    for (int ly = 0; ly < 8; ly++)
        for (int lx = 0; lx < 12; lx++) {
            const bool on = (lx < 6 ? f[ly][lx] : j[ly][lx - 6]) == '#';
            r.lit += on;
            const auto [x, y] = place(lx, ly);
            r.wrong += (glass[y][x] == '#') != on;
        }
    return r;
}

// UTF-8 text in Greek and Cyrillic shows each letter as the font draws it.
TEST(Oled, GreekAndCyrillicShowTheFontsGlyphs)
{
    const std::vector<uint32_t> letters = {0x03A9, 0x03BC, 0x03AD, 0x03B3, 0x03B1,
                                           0x0020, 0x0416, 0x0443, 0x043A, 0x044A};  // Ωμέγα Жукъ
    for (const char *font : {"5x8", "8x16"}) {
        SimRun sim;
        const SIM_SCREEN s = one_text(sim, std::string("    Font '") + font + "'\n", "Ωμέγα Жукъ", 10);
        const int w = std::string(font) == "5x8" ? 6 : 8, h = std::string(font) == "5x8" ? 8 : 16;
        for (size_t i = 0; i < letters.size(); i++) {
            const PIXELS glyph = glass_glyph(font, letters[i]);
            ASSERT_FALSE(glyph.empty()) << font << " U+" << std::hex << letters[i];
            EXPECT_EQ(glass_cut(s.pixels, int(i) * w, 0, w, h), glyph) << font << " U+" << std::hex << letters[i];
        }
        EXPECT_EQ(sim.stop(), 0);
        EXPECT_EQ(sim.violations(), 0) << font;
        EXPECT_EQ(sim.output(), "") << font;
    }
}

// Turned, the picture lands where a viewer holding the panel turned sees it
// upright: at 90 degrees (clockwise) the top row runs down the right edge.
TEST(Oled, RotatedPanelsDrawMirroredCoordinates)
{
    for (int rotate : {0, 90, 180, 270}) {
        for (const char *model : {"SSD1306", "SH1106"}) {
            SimRun sim;
            const SIM_SCREEN s = one_text(
                sim, "    Model '" + std::string(model) + "'\n    Rotate " + std::to_string(rotate) + "\n", "Fj", 2);
            ASSERT_EQ(s.pixels.size(), 64u) << rotate;
            const FJ_SHOWN fj = fj_shown(s.pixels, [rotate](int lx, int ly) {
                const int x = rotate == 90 ? 127 - ly : rotate == 180 ? 127 - lx : rotate == 270 ? ly : lx;
                const int y = rotate == 90 ? lx : rotate == 180 ? 63 - ly : rotate == 270 ? 63 - lx : ly;
                return std::pair{x, y};
            });
            EXPECT_EQ(fj.wrong, 0) << model << " Rotate " << rotate << "\n" << shown(s);
            EXPECT_EQ(glass_lit(s.pixels), fj.lit) << model << " Rotate " << rotate;
            EXPECT_EQ(sim.stop(), 0);
            EXPECT_EQ(sim.violations(), 0);
            EXPECT_EQ(sim.output(), "");
        }
    }
}

// Against burn-in the whole picture moves a pixel at a time through the
// two spare columns of a 128x64 panel and back (each position held 2 s,
// longer than a busy machine keeps the test from looking).
TEST(Oled, PixelShiftMovesThePictureToAndFro)
{
    SimRun sim;
    const std::string conf =
        "Display 'OLED'\nDisplay OLED {\n    Driver 'OLED'\n    PixelShift 2\n}\n"
        "Layout 'L'\nWidget T {\n class 'Text'\n expression 'Fj'\n width 2\n}\n"
        "Layout L {\n Row1 {\n  Col1 'T'\n }\n}\n";
    ASSERT_TRUE(sim.start_text(conf, {PROGRAM, "-F", "-q", "-f", "{config}"}));
    PIXELS text(64, std::string(128, '.'));
    for (int i = 0; i < 2; i++) {
        const PIXELS g = glass_glyph("5x8", i == 0 ? 'F' : 'j');
        for (int y = 0; y < 8; y++) text[y].replace(size_t(i) * 6, 6, g[y]);
    }
    const auto moved_by = [&](int dx) {
        PIXELS p(64, std::string(128, '.'));
        for (int y = 0; y < 8; y++) p[y].replace(size_t(dx), 12, text[y].substr(0, 12));
        return p;
    };
    for (int dx : {0, 1, 2, 1, 0}) {
        const PIXELS expected = moved_by(dx);
        EXPECT_TRUE(sim.wait_for([&](const SIM_SCREEN &s) { return s.pixels == expected; }, 10000))
            << "moved by " << dx << "\n"
            << shown(sim.screen());
    }
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.violations(), 0);
    EXPECT_EQ(sim.output(), "");
}

// The small panels sit elsewhere on the controller's outputs (a 64x48 from
// column 32, a 96x16 on the last 96 columns once turned by 180 degrees):
// their cells show at the glass's top left either way up.
TEST(Oled, SmallPanelsShowTheirCells)
{
    for (const char *size : {"64x48", "96x16"}) {
        for (int rotate : {0, 180}) {
            SimRun sim;
            const SIM_SCREEN s = one_text(
                sim, "    Size '" + std::string(size) + "'\n    Rotate " + std::to_string(rotate) + "\n", "Fj", 2);
            const int w = std::stoi(size), h = std::stoi(std::string(size).substr(3));
            ASSERT_EQ(int(s.pixels.size()), h) << size;
            const FJ_SHOWN fj = fj_shown(s.pixels, [rotate, w, h](int lx, int ly) {
                return std::pair{rotate ? w - 1 - lx : lx, rotate ? h - 1 - ly : ly};
            });
            EXPECT_EQ(fj.wrong, 0) << size << " Rotate " << rotate << "\n" << shown(s);
            EXPECT_EQ(glass_lit(s.pixels), fj.lit) << size << " Rotate " << rotate;
            EXPECT_EQ(sim.stop(), 0);
            EXPECT_EQ(sim.violations(), 0);
            EXPECT_EQ(sim.output(), "");
        }
    }
}

// Bars fill to the pixel: half the length of a 10-cell bar is 30 pixels,
// a quarter of a 2-cell vertical one 4; the second value the lower half.
TEST(Oled, BarsFillTheirPixels)
{
    const std::string conf =
        oled_section("") +
        "Layout 'L'\n"
        "Widget E {\n class 'Bar'\n expression 50\n expression2 20\n min 0\n max 100\n"
        " length 10\n direction 'E'\n}\n"
        "Widget W {\n class 'Bar'\n expression 50\n min 0\n max 100\n length 10\n"
        " direction 'W'\n}\n"
        "Widget N {\n class 'Bar'\n expression 25\n min 0\n max 100\n length 2\n"
        " direction 'N'\n}\n"
        "Layout L {\n Row2 {\n  Col3 'E'\n }\n Row4 {\n  Col3 'W'\n }\n Row6 {\n  Col20 'N'\n }\n}\n";
    SimRun sim;
    ASSERT_TRUE(sim.start_text(conf, {PROGRAM, "-F", "-q", "-f", "{config}"}));
    PIXELS expected(64, std::string(128, '.'));
    const auto fill = [&](int x0, int y0, int w, int h) {
        for (int y = y0; y < y0 + h; y++)
            for (int x = x0; x < x0 + w; x++) expected[y][x] = '#';
    };
    fill(12, 8, 30, 4);           // E, top half: 50 % of 60 pixels from the left
    fill(12, 12, 12, 4);          // E, bottom half: 20 %
    fill(12 + 30, 24, 30, 8);     // W: from the right end
    fill(19 * 6, 40 + 12, 6, 4);  // N: 25 % of 16 rows, from the bottom of cells 5..6 (rows 40..55)
    const bool ok = sim.wait_for([&](const SIM_SCREEN &s) { return s.pixels == expected; }, 10000);
    ASSERT_TRUE(ok) << shown(sim.screen());
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.violations(), 0);
    EXPECT_EQ(sim.output(), "");
}

// The same layout through either bus leaves the same bytes in the
// controller's memory.
TEST(Oled, SpiAndI2cFillTheSameMemory)
{
    const std::string layout =
        "Layout 'L'\nWidget T {\n class 'Text'\n expression 'Ünïcode 25°C Ωж'\n width 16\n}\n"
        "Widget B {\n class 'Bar'\n expression 70\n min 0\n max 100\n length 12\n}\n"
        "Layout L {\n Row1 {\n  Col2 'T'\n }\n Row7 {\n  Col1 'B'\n }\n}\n";
    for (const char *model : {"SSD1306", "SH1106"}) {
        std::vector<std::vector<uint8_t>> memory[2];
        for (int spi = 0; spi < 2; spi++) {
            SimRun sim;
            const std::string keys = std::string("    Model '") + model + "'\n" + (spi ? "    Bus 'spi'\n" : "");
            ASSERT_TRUE(sim.start_text(oled_section(keys) + layout, {PROGRAM, "-F", "-q", "-f", "{config}"}));
            ASSERT_TRUE(sim.wait_for(
                [](const SIM_SCREEN &s) { return glass_lit(glass_cut(s.pixels, 0, 48, 128, 8)) > 0; }, 10000));
            memory[spi] = sim.screen().memory;
            EXPECT_EQ(sim.stop(), 0);
            EXPECT_EQ(sim.violations(), 0);
            EXPECT_EQ(sim.output(), "");
        }
        ASSERT_EQ(memory[0].size(), 8u) << model;
        EXPECT_EQ(memory[0], memory[1]) << model;
    }
}

// One transfer to the controller: its memory bytes by page and column.
struct TRANSFER {
    std::vector<int> page, column, value;
};

std::vector<TRANSFER> transfers(const std::vector<SIM_LOGGED_EVENT> &events)
{
    std::vector<TRANSFER> found;
    for (const SIM_LOGGED_EVENT &e : events) {
        if (e.type == "bus") found.emplace_back();
        int page = 0, column = 0;
        if (e.type == "data" && e.kind == "ram" && !found.empty() &&
            sscanf(e.text.c_str(), "page %d column %d", &page, &column) == 2) {
            found.back().page.push_back(page);
            found.back().column.push_back(column);
            found.back().value.push_back(e.value);
        }
    }
    return found;
}

// A seconds counter changes its digits and nothing else reaches the
// memory: each transfer after the start writes only bytes of the counter's
// page and cells, and begins and ends with a byte that changed.
TEST(Oled, OnlyChangedBytesAreSent)
{
    for (const char *model : {"SSD1306", "SH1106"}) {
        const std::string conf = oled_section("    Model '" + std::string(model) + "'\n    Refresh 0\n") +
                                 "Layout 'L'\nWidget S {\n class 'Text'\n expression strftime('%S', time())\n"
                                 " width 2\n update 100\n}\nLayout L {\n Row2 {\n  Col3 'S'\n }\n}\n";
        SimRun sim;
        ASSERT_TRUE(sim.start_text(conf, {PROGRAM, "-F", "-q", "-f", "{config}"}));
        // The first digits and three changes at least after the start's clear.
        const auto digits = [&] {
            int n = 0;
            for (const TRANSFER &w : transfers(sim.events())) n += !w.page.empty() && w.page.size() < 128;
            return n;
        };
        ASSERT_TRUE(eventually([&] { return digits() >= 4; }, 15000)) << sim.output();
        EXPECT_EQ(sim.stop(), 0);
        const SIM_SCREEN s = sim.screen();
        const int offset = std::stoi(s.state.at("column_offset"));
        const std::vector<TRANSFER> sent = transfers(sim.events());
        std::vector<std::vector<int>> memory(8, std::vector<int>(132, -1));
        size_t start = 0;  // the transfers that clear the whole glass
        for (int cleared = 0; start < sent.size() && cleared < 1024; start++) {
            for (size_t i = 0; i < sent[start].page.size(); i++) {
                cleared += memory[sent[start].page[i]][sent[start].column[i]] < 0;
                memory[sent[start].page[i]][sent[start].column[i]] = sent[start].value[i];
            }
        }
        int changes = 0;
        for (size_t t = start; t < sent.size(); t++) {
            const TRANSFER &w = sent[t];
            if (w.page.empty()) continue;
            changes++;
            bool first_changed = false, last_changed = false;
            for (size_t i = 0; i < w.page.size(); i++) {
                EXPECT_EQ(w.page[i], 1) << model;
                EXPECT_GE(w.column[i] - offset, 12) << model;
                EXPECT_LT(w.column[i] - offset, 24) << model;
                const bool changed = memory[w.page[i]][w.column[i]] != w.value[i];
                if (i == 0) first_changed = changed;
                last_changed = changed;
                memory[w.page[i]][w.column[i]] = w.value[i];
            }
            EXPECT_TRUE(first_changed && last_changed) << model << " transfer " << t;
        }
        EXPECT_GE(changes, 3) << model;
        EXPECT_EQ(sim.violations(), 0);
        EXPECT_EQ(sim.output(), "");
    }
}

// The device goes away and comes back: one line each way, and the glass
// shows what was written while it was away.
TEST(Oled, ReconnectsAndRewritesThePanel)
{
    struct {
        const char *keys, *device;
    } cases[] = {
        {"", "/dev/i2c-1 0x3c"},
        // The next transfer on SPI is the D/C line's, back to commands.
        {"    Bus 'spi'\n", "/dev/gpiochip0"},
    };
    for (const auto &c : cases) {
        SimRun sim;
        const std::string fifo = sim.dir() + "/messages.fifo";
        const std::string conf = oled_section(c.keys) +
                                 "Layout 'L'\nWidget T {\n class 'Text'\n expression fifo::read()\n width 10\n"
                                 " update 100\n}\nLayout L {\n Row2 {\n  Col1 'T'\n }\n}\n"
                                 "Plugin FIFO {\n fifopath '" +
                                 fifo + "'\n}\n";
        SIM_RUN_OPTIONS o;
        o.faults.return_ms = 1500;
        ASSERT_TRUE(sim.start_text(conf, {PROGRAM, "-F", "-q", "-f", "{config}"}, o));
        const auto shows = [](const std::string &text) {
            return [text](const SIM_SCREEN &s) { return s.pixels.size() == 64 && glass_text(s.pixels, 1, 21) == text; };
        };
        ASSERT_TRUE(eventually([&] { return send_fifo(fifo, "before"); }));
        ASSERT_TRUE(sim.wait_for(shows("before"), 10000)) << shown(sim.screen()) << sim.output();
        sim.vanish(ENODEV);  // at the next transfer: the new text's
        ASSERT_TRUE(send_fifo(fifo, "during"));
        const std::string lost = std::string("OLED: display lost on ") + c.device + ": " + strerror(ENODEV) +
                                 "; reconnecting in the background";
        ASSERT_TRUE(eventually([&] { return sim.output().find(lost) != std::string::npos; })) << sim.output();
        EXPECT_TRUE(sim.wait_for(shows("during"), 15000)) << shown(sim.screen()) << sim.output();
        EXPECT_TRUE(eventually([&] { return sim.output().find("OLED: display back on ") != std::string::npos; }))
            << sim.output();
        EXPECT_EQ(sim.stop(), 0);
        EXPECT_EQ(sim.violations(), 0) << c.device;
        const std::regex expected(lost + "\nOLED: display back on " + c.device + " after [0-9.]+ s\n");
        EXPECT_TRUE(std::regex_match(sim.output(), expected)) << sim.output();
    }
}

const KEY_CHECK Checks[] = {
    {"model", " Model 'SSD1305'\n", 4, "Display:O.Model: OLED: bad Display:O.Model 'SSD1305' from "},
    {"size", " Size '128x48'\n", 4,
     "Display:O.Size: OLED: bad Display:O.Size '128x48' from @, the SSD1306 comes as '128x64', '128x32', '96x16' or "
     "'64x48'"},
    {"size_of_sh1106", " Model 'SH1106'\n Size '64x48'\n", 5,
     "Display:O.Size: OLED: bad Display:O.Size '64x48' from @, the SH1106 comes as '128x64'"},
    {"bus", " Bus 'usb'\n", 4, "Display:O.Bus: OLED: bad Display:O.Bus 'usb' from @, should be 'i2c' or 'spi'"},
    {"device", " Device '0x78'\n", 4,
     "Display:O.Device: OLED: bad Display:O.Device '0x78' from @, should be a 7-bit address 0x03..0x77 such as 0x3c, "
     "or 'auto'"},
    {"brightness", " Brightness 300\n", 4, "Display:O.Brightness: bad 'Display:O.Brightness' value '300' in "},
    {"backlight", " Backlight 3\n", 4, "Display:O.Backlight: bad 'Display:O.Backlight' value '3' in "},
    {"invert", " Invert 2\n", 4, "Display:O.Invert: bad 'Display:O.Invert' value '2' in "},
    {"offset", " Offset 5\n", 4,
     "Display:O.Offset: OLED: bad Display:O.Offset 5 from @, a 128-pixel glass on the SSD1306's 128 columns starts at "
     "0..0"},
    {"offset_of_sh1106", " Model 'SH1106'\n Offset 6\n", 5,
     "Display:O.Offset: OLED: bad Display:O.Offset 6 from @, a 128-pixel glass on the SH1106's 132 columns starts at "
     "0..4"},
    {"refresh", " Refresh -1\n", 4, "Display:O.Refresh: bad 'Display:O.Refresh' value '-1' in "},
    {"speed", " Bus 'spi'\n Speed 20000000\n", 5, "Display:O.Speed: bad 'Display:O.Speed' value '20000000' in "},
    {"speed_of_sh1106", " Model 'SH1106'\n Bus 'spi'\n Speed 8000000\n", 6,
     "Display:O.Speed: bad 'Display:O.Speed' value '8000000' in "},
    {"dc_not_wired", " Bus 'spi'\n Wire.DC 'GND'\n", 5,
     "Display:O.Wire.DC: OLED: bad Display:O.Wire.DC 'GND' from @: the D/C line tells commands from data, it must be "
     "wired"},
    {"font", " Font '7x9'\n", 4, "Display:O.Font: OLED: bad Display:O.Font '7x9' from @, should be '5x8' or '8x16'"},
    {"rotate", " Rotate 45\n", 4,
     "Display:O.Rotate: OLED: bad Display:O.Rotate 45 from @, should be 0, 90, 180 or 270"},
    {"margin", " Margin 70\n", 4, "Display:O.Margin: bad 'Display:O.Margin' value '70' in "},
    {"pixelshift", " PixelShift -5\n", 4, "Display:O.PixelShift: bad 'Display:O.PixelShift' value '-5' in "},
};

class OledCheck : public ::testing::TestWithParam<KEY_CHECK> {};

// The configuration check reads every key the start reads: a bad value is
// named with its place and what is expected, and fails the check.
TEST_P(OledCheck, NamesTheKey)
{
    expect_check_names_the_key("O", "OLED", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Keys, OledCheck, ::testing::ValuesIn(Checks), key_check_name);

}  // namespace
