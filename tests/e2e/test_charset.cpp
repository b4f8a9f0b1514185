// Text in any language end to end: the real daemon decodes UTF-8 into the
// character ROM the emulated module has (Charset 'A00', 'A02' or 'raw'),
// draws letters the ROM lacks into user characters beside a bar, and counts
// widths in display cells; the screen codes and the PNG show the result.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"

namespace {

const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";

// A 20x4 module on the parallel port; display_lines go into its section,
// widgets and layout_rows after it.
std::string config(const std::string &display_lines, const std::string &widgets, const std::string &layout_rows)
{
    return "Display 'Test'\nLayout 'Test'\nQuiet 1\n"
           "Display Test {\n    Driver 'HD44780'\n    Port '/dev/parport0'\n    Model 'generic'\n"
           "    Size '20x4'\n    Bits 8\n" +
           display_lines + "}\n" + widgets + "Layout Test {\n" + layout_rows + "}\n";
}

std::string text_widget(const std::string &name, const std::string &expression, int width,
                        const std::string &extra = "")
{
    return "Widget " + name + " {\n    class 'Text'\n    expression " + expression + "\n    width " +
           std::to_string(width) + "\n    update 100\n" + extra + "}\n";
}

// The codes of row r from col on, as many as expected has.
std::string codes_at(const SIM_SCREEN &s, int r, int col, size_t n)
{
    return r < int(s.codes.size()) && s.codes[r].size() >= col + n ? s.codes[r].substr(col, n) : "";
}

std::string rows_of(const SIM_SCREEN &s)
{
    std::string out;
    for (const std::string &row : s.rows) out += "|" + row + "|\n";
    return out;
}

// Runs the daemon until row 0 starts with the given codes; stops it and
// checks that it logged nothing and broke no timing rule.
class CharsetRun {
protected:
    bool run_until(const std::string &text, const std::string &codes, int row = 0, int col = 0)
    {
        if (!sim.start_text(text, {PROGRAM, "-F", "-f", "{config}"})) return false;
        return sim.wait_for([&](const SIM_SCREEN &s) { return codes_at(s, row, col, codes.size()) == codes; }, 8000);
    }
    void expect_clean_stop()
    {
        EXPECT_EQ(sim.violations(), 0);
        EXPECT_EQ(sim.stop(), 0) << sim.output();
        EXPECT_EQ(sim.output(), "");  // no error of any kind was logged
    }
    SimRun sim;
};

class CharsetOnModule : public CharsetRun, public ::testing::Test {
protected:
    void TearDown() override { expect_clean_stop(); }
};

struct RomCase {
    const char *charset;          // display lines
    const char *value;            // UTF-8 text of the widget
    std::string codes;            // what the module must hold
    const char *shown = nullptr;  // what the emulator's chart shows for them, when it is checked
};

class CharsetRom : public CharsetRun, public ::testing::TestWithParam<RomCase> {
protected:
    void TearDown() override { expect_clean_stop(); }
};

TEST_P(CharsetRom, TextReachesTheRomAsItsCodes)
{
    const RomCase &c = GetParam();
    const std::string text = config(c.charset, text_widget("T", std::string("'") + c.value + "'", int(c.codes.size())),
                                    "    Row1.Col1 'T'\n");
    ASSERT_TRUE(run_until(text, c.codes)) << rows_of(sim.screen()) << sim.output();
    if (c.shown) {
        EXPECT_EQ(sim.screen().rows[0].substr(0, strlen(c.shown)), c.shown);
    }
}

const RomCase RomCases[] = {
    {"    Charset 'A00'\n", "21.5\u00b0C",
     "21.5\xDF"
     "C"},
    {"", "21.5\u00b0C",
     "21.5\xDF"
     "C"},  // A00 is the default
    {"    Charset 'A02'\n", "21.5\u00b0C",
     "21.5\xB0"
     "C"},
    {"    Charset 'A00'\n", "Gr\u00f6\u00dfe",
     "Gr\xEF\xE2"
     "e"},
    {"    Charset 'A02'\n", "Gr\u00f6\u00dfe",
     "Gr\xF6\xDF"
     "e"},
    {"    Charset 'A00'\n",
     "\xDF"
     "C",
     "\xDF"
     "C"},  // a ROM code written as a byte
    {"    Charset 'raw'\n", "21.5\u00b0C",
     "21.5\xC2\xB0"
     "C"},  // the bytes as they are
    // Characters both sides of the chart agree on, each in the ROM's own cell.
    {"    Charset 'A00'\n", "\u5186\u5343\u4e07", "\xFC\xFA\xFB", "\u5186\u5343\u4e07"},
    {"    Charset 'A00'\n", "2\u02e3", "2\xEB", "2\u02e3"},
    {"    Charset 'A00'\n", "\uff71\uff72\uff73", "\xB1\xB2\xB3", "\uff71\uff72\uff73"},
    {"    Charset 'A02'\n", "\u23eb\u23ec\u03a6\u00f8\u2016", "\x14\x15\xD8\xF8\xA0", "\u23eb\u23ec\u03a6\u00f8\u2016"},
    {"    Charset 'A02'\n", "a\u00a0b", "a b", "a b"},  // a no-break space is a blank, not 0xA0
    {"    Charset 'A02'\n", "a\u2010b\u2013c\u2014d\u2015e", "a-b-c-d-e", "a-b-c-d-e"},
    {"    Charset 'A00'\n", "a\u2011b\u2012c", "a-b-c", "a-b-c"},
};

INSTANTIATE_TEST_SUITE_P(Texts, CharsetRom, ::testing::ValuesIn(RomCases));

TEST_F(CharsetOnModule, DegreeSignIsTheA02GlyphInThePicture)
{
    ASSERT_TRUE(run_until(config("    Charset 'A02'\n", text_widget("T", "'21.5\u00b0C'", 6), "    Row1.Col1 'T'\n"),
                          "21.5\xB0"
                          "C"))
        << rows_of(sim.screen());
    const std::vector<std::string> degree = {".##..", "#..#.", "#..#.", "#..#.", ".##..", ".....", ".....", "....."};
    EXPECT_TRUE(eventually([&] { return sim_png_cell(sim.png_file(), 0, 4) == degree; }, 5000));
    EXPECT_EQ(sim.screen().rows[0].substr(0, 7), "21.5\u00b0C");
}

TEST_F(CharsetOnModule, CyrillicLettersTheRomLacksAreDrawnInUserCharacters)
{
    // П is in the A02 ROM, р and е look like p and e; и, в, т are drawn.
    ASSERT_TRUE(run_until(config("    Charset 'A02'\n", text_widget("T", "'\u041f\u0440\u0438\u0432\u0435\u0442'", 6),
                                 "    Row1.Col1 'T'\n"),
                          std::string("\x87p\x00\x01"
                                      "e\x02",
                                      6)))
        << rows_of(sim.screen());
    const std::vector<std::string> i = {".....", ".....", "#...#", "#..##", "#.#.#", "##..#", "#...#", "....."};
    const std::vector<std::string> t = {".....", ".....", "#####", "..#..", "..#..", "..#..", "..#..", "....."};
    const SIM_SCREEN s = sim.screen();
    EXPECT_EQ(s.user_char(1, 0), i);
    EXPECT_EQ(s.user_char(1, 2), t);
    EXPECT_TRUE(eventually(
        [&] { return sim_png_cell(sim.png_file(), 0, 2) == i && sim_png_cell(sim.png_file(), 0, 5) == t; }, 5000));
}

TEST_F(CharsetOnModule, BarsKeepTheirCharactersAndLettersFallBackToTransliterations)
{
    // Five characters go to icons. Of the three left, the bar takes two (A02
    // has no full block in its ROM, so full cells need one too) and the
    // three letters б, в, г share the last one.
    const std::string widgets =
        text_widget("T", "'\u0431\u0432\u0433'", 3) +
        "Widget B {\n    class 'Bar'\n    expression 60\n    min 0\n    max 100\n    length 4\n    update 100\n}\n";
    ASSERT_TRUE(
        sim.start_text(config("    Charset 'A02'\n    Icons 5\n", widgets, "    Row1.Col1 'T'\n    Row2.Col1 'B'\n"),
                       {PROGRAM, "-F", "-f", "{config}"}));
    const auto settled = [](const SIM_SCREEN &s) {
        const std::string letters = codes_at(s, 0, 0, 3), bar = codes_at(s, 1, 0, 4);
        int user = 0, stand_in = 0;
        for (size_t k = 0; k < letters.size(); k++) {
            user += (unsigned char)letters[k] < 3;
            stand_in += letters[k] == "bvg"[k];
        }
        return bar.size() == 4 && bar[0] == bar[1] && (unsigned char)bar[0] < 3 && (unsigned char)bar[2] < 3 &&
               bar[2] != bar[0] && bar[3] == ' ' && user == 1 && stand_in == 2;
    };
    ASSERT_TRUE(sim.wait_for(settled, 8000)) << rows_of(sim.screen());
    const SIM_SCREEN s = sim.screen();
    EXPECT_EQ(s.user_char(1, (unsigned char)s.codes[1][0])[0], "#####");
    EXPECT_EQ(s.user_char(1, (unsigned char)s.codes[1][2])[0], "##...");  // 60 % of four cells
    for (char c : codes_at(s, 0, 0, 3)) {
        const int code = (unsigned char)c;
        EXPECT_TRUE(code >= 3 || (code != (unsigned char)s.codes[1][0] && code != (unsigned char)s.codes[1][2]));
    }
}

TEST_F(CharsetOnModule, AlignmentAndMarqueeCountCells)
{
    const std::string widgets = text_widget("R", "'Gr\u00f6\u00dfe'", 8, "    align 'R'\n") +
                                text_widget("M", "'\u00e4\u00f6\u00fc'", 3, "    align 'M'\n    speed 100\n");
    ASSERT_TRUE(run_until(config("", widgets, "    Row1.Col1 'R'\n    Row2.Col1 'M'\n"),
                          "   Gr\xEF\xE2"
                          "e"))
        << rows_of(sim.screen());
    // All three letters fill the three cells at one step of the marquee.
    EXPECT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return codes_at(s, 1, 0, 3) == "\xE1\xEF\xF5"; }, 5000))
        << rows_of(sim.screen());
    EXPECT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return codes_at(s, 1, 0, 3) == "\xEF\xF5 "; }, 5000))
        << rows_of(sim.screen());
}

// The chart example shows every code it means to; its pages turn faster here.
class ChartExample : public CharsetRun, public ::testing::TestWithParam<const char *> {
protected:
    void TearDown() override { expect_clean_stop(); }
};

TEST_P(ChartExample, ShowsEachCodeAsItIs)
{
    const char *charset = GetParam();
    {
        std::string text = read_file(VITRELUNE_SOURCE_DIR "/examples/charset-chart.conf");
        const std::string pager = "update 4000", set = "Charset 'raw'";
        ASSERT_NE(text.find(pager), std::string::npos);
        ASSERT_NE(text.find(set), std::string::npos);
        text.replace(text.find(pager), pager.size(), "update 700");
        text.replace(text.find(set), set.size(), std::string("Charset '") + charset + "'");
        ASSERT_TRUE(sim.start_text(text, {PROGRAM, "-F", "-q", "-f", "{config}"}));
        for (int first : {0x40, 0x60, 0xC0, 0xE0}) {
            std::string codes;
            for (int c = first; c < first + 32; c++) codes += char(c);
            const bool shown = sim.wait_for(
                [&](const SIM_SCREEN &s) {
                    return codes_at(s, 2, 2, 16) == codes.substr(0, 16) && codes_at(s, 3, 2, 16) == codes.substr(16);
                },
                8000);
            EXPECT_TRUE(shown) << std::hex << first << "\n" << rows_of(sim.screen());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Charsets, ChartExample, ::testing::Values("raw", "A02"));

}  // namespace
