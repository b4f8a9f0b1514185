#include <gtest/gtest.h>

#include "tests/unit/widgets/widget_fixture.h"
#include "base/cfg.h"
#include "drivers/generic/drv_generic_text.h"
#include "widgets/layout.h"
#include "widgets/widget_text.h"

namespace {

using recording_driver::writes;

class TextWidget : public DisplayTest {
protected:
    std::string widget(const std::string &keys) { return "Widget T {\nclass 'text'\n" + keys + "}\n"; }
};

struct NumberCase {
    double value;
    const char *line;
};

TEST_F(TextWidget, NumbersGiveUpDecimalsBeforeTheyOverflow)
{
    ASSERT_EQ(start(widget("prefix 'CPU '\npostfix '%'\nexpression x\nprecision 2\nwidth 10\n")), 0);
    const NumberCase cases[] = {
        {42.5678, "CPU 42.57%"},    // fits as it is
        {1234.5678, "CPU 1235 %"},  // two decimals and the point go
        {123.456, "CPU 123.5%"},    // one decimal goes
        {123456.7, "CPU *****%"},   // nothing fits
    };
    for (const NumberCase &c : cases) {
        SetVariableNumeric("x", c.value);
        HandWidget t(Widget_Text, drv_generic_text_draw, "T");
        widget_text_init(&t.w);
        widget_text_update(&t.w);
        EXPECT_EQ(row(0).substr(0, 10), c.line) << c.value;
    }
}

struct AlignCase {
    const char *align;
    const char *line;
};

TEST_F(TextWidget, AlignmentByFirstLetter)
{
    const AlignCase cases[] = {{"l", "ab    "}, {"c", "  ab  "}, {"Right", "    ab"}, {"A", "ab    "}};
    std::string config;
    for (int i = 0; i < 4; i++)
        config += "Widget T" + std::to_string(i) + " {\nclass 'text'\nexpression 'ab'\nwidth 6\nalign '" +
                  cases[i].align + "'\n}\n";
    ASSERT_EQ(start(config), 0);
    for (int i = 0; i < 4; i++) {
        std::string name = "T" + std::to_string(i);
        HandWidget t(Widget_Text, drv_generic_text_draw, name.c_str(), i);
        widget_text_init(&t.w);
        widget_text_update(&t.w);
        EXPECT_EQ(row(i).substr(0, 6), cases[i].line) << cases[i].align;
    }
}

TEST_F(TextWidget, BadKeysAreNamed)
{
    ASSERT_EQ(start(widget("align 'X'\n")), 0);
    HandWidget t(Widget_Text, drv_generic_text_draw, "T");
    widget_text_init(&t.w);
    EXPECT_TRUE(log.contains("Warning: widget Widget:T has no expression (Widget:T.expression, " + file + ":1)"))
        << log.joined();
    EXPECT_TRUE(
        log.contains("widget Widget:T has unknown alignment 'X', using 'Left' (Widget:T.align, " + file + ":3)"))
        << log.joined();
    EXPECT_EQ(static_cast<WIDGET_TEXT *>(t.w.data)->align, ALIGN_LEFT);
}

TEST_F(TextWidget, MarqueeNeedsEightStepsForThreeCharactersInFive)
{
    ASSERT_EQ(start(widget("expression 'abc'\nwidth 5\nalign 'M'\n")), 0);
    HandWidget t(Widget_Text, drv_generic_text_draw, "T");
    widget_text_init(&t.w);
    widget_text_update(&t.w);  // renders offset 5
    const char *steps[] = {"    a", "   ab", "  abc", " abc ", "abc  ", "bc   ", "c    ", "     ", "    a"};
    EXPECT_EQ(row(0).substr(0, 5), "     ");
    for (const char *expected : steps) {
        widget_text_scroll(&t.w);
        EXPECT_EQ(row(0).substr(0, 5), expected);
    }
}

TEST_F(TextWidget, PingPongRestsAtBothEnds)
{
    ASSERT_EQ(start(widget("expression 'abcdefg'\nwidth 5\nalign 'P'\n")), 0);
    HandWidget t(Widget_Text, drv_generic_text_draw, "T");
    widget_text_init(&t.w);
    widget_text_update(&t.w);
    std::vector<std::string> seen{row(0).substr(0, 5)};
    for (int i = 0; i < 13; i++) {
        widget_text_scroll(&t.w);
        seen.push_back(row(0).substr(0, 5));
    }
    const std::vector<std::string> expected = {
        "abcde", "abcde", "abcde", "abcde",           // resting left-aligned
        "bcdef", "cdefg", "cdefg", "cdefg", "cdefg",  // travels, rests right-aligned
        "cdefg", "bcdef", "abcde", "abcde", "abcde"};
    EXPECT_EQ(seen, expected);
}

TEST_F(TextWidget, SameTextRedrawsNothingAndKeepsTheScroll)
{
    ASSERT_EQ(start(widget("expression 'abc'\nwidth 5\nalign 'M'\n")), 0);
    HandWidget t(Widget_Text, drv_generic_text_draw, "T");
    widget_text_init(&t.w);
    widget_text_update(&t.w);
    widget_text_scroll(&t.w);
    widget_text_scroll(&t.w);
    recording_driver::clear_records();
    widget_text_update(&t.w);
    EXPECT_TRUE(writes.empty());
    widget_text_scroll(&t.w);
    EXPECT_EQ(row(0).substr(0, 5), "  abc");
}

TEST_F(TextWidget, UpdateZeroRunsOnceAndSmallUpdatesAreRaised)
{
    ASSERT_EQ(start(widget("expression n = n + 1\nupdate 0\n") +
                    "Widget F {\nclass 'text'\nexpression 'f'\nupdate 5\n}\nLayout L {\nRow1 {\nCol1 'T'\n}\n}\n"),
              0);
    SetVariableNumeric("n", 0);
    layout_init("L");
    for (int i = 0; i < 5; i++) run_timers(1000);
    EXPECT_EQ(row(0).substr(0, 10), "1         ");
    HandWidget f(Widget_Text, drv_generic_text_draw, "F");
    widget_text_init(&f.w);
    EXPECT_EQ(static_cast<WIDGET_TEXT *>(f.w.data)->update, 10);
}

struct CellCase {
    const char *keys;
    const char *buffer;  // the UTF-8 line handed to draw
};

TEST_F(TextWidget, WidthAlignmentAndAffixesCountDisplayCells)
{
    // "Größe" is five cells in seven bytes; "°C" two cells in three bytes.
    const CellCase cases[] = {
        {"expression 'Gr\xC3\xB6\xC3\x9F"
         "e'\nwidth 7\nalign 'R'\n",
         "  Gr\xC3\xB6\xC3\x9F"
         "e"},
        {"expression 'Gr\xC3\xB6\xC3\x9F"
         "e'\nwidth 7\nalign 'C'\n",
         " Gr\xC3\xB6\xC3\x9F"
         "e "},
        {"expression 'Gr\xC3\xB6\xC3\x9F"
         "e'\nwidth 3\n",
         "Gr\xC3\xB6"},
        {"prefix '\xC3\xA9'\nexpression 21.5\nprecision 2\npostfix '\xC2\xB0"
         "C'\nwidth 7\n",
         "\xC3\xA9"
         "21.5\xC2\xB0"
         "C"},
        {"expression '\xFF"
         "ab'\nwidth 4\nalign 'R'\n",
         " \xFF"
         "ab"},  // a lone byte is one cell
        // A stray lead byte ending the prefix and stray continuation bytes
        // starting the value stay cells of their own: the first that would
        // join them shows as '?'.
        {"prefix 'T\xC2'\nexpression '\x9F"
         "ab'\nwidth 5\n",
         "T\xC2?ab"},
        {"prefix '\xE0'\nexpression '\xA0\x80'\nwidth 4\n", "\xE0\xA0? "},
        {"expression 'x\xC3'\npostfix '\xA9'\nwidth 3\n", "x\xC3?"},
    };
    for (const CellCase &c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(start(widget(c.keys)), 0);
        HandWidget t(Widget_Text, drv_generic_text_draw, "T");
        widget_text_init(&t.w);
        widget_text_update(&t.w);
        EXPECT_EQ(std::string(static_cast<WIDGET_TEXT *>(t.w.data)->buffer), c.buffer);
        cfg_exit();
        drv_generic_text_quit();
        started = false;
    }
}

TEST_F(TextWidget, MarqueeMovesWholeCharacters)
{
    ASSERT_EQ(start(widget("expression '\xC3\xA4\xC3\xB6\xC3\xBC'\nwidth 3\nalign 'M'\n")), 0);  // äöü
    HandWidget t(Widget_Text, drv_generic_text_draw, "T");
    widget_text_init(&t.w);
    widget_text_update(&t.w);
    const char *steps[] = {"  \xC3\xA4",        " \xC3\xA4\xC3\xB6", "\xC3\xA4\xC3\xB6\xC3\xBC",
                           "\xC3\xB6\xC3\xBC ", "\xC3\xBC  ",        "   ",
                           "  \xC3\xA4"};
    for (const char *expected : steps) {
        widget_text_scroll(&t.w);
        EXPECT_EQ(std::string(static_cast<WIDGET_TEXT *>(t.w.data)->buffer), expected);
    }
    EXPECT_EQ(row(0).substr(0, 3), "  \xE1");  // ä in the A00 ROM
}

TEST_F(TextWidget, RawCharsetCountsBytes)
{
    ASSERT_EQ(start("Display rec {\nCharset 'raw'\n}\n" + widget("expression 'Gr\xC3\xB6\xC3\x9F"
                                                                 "e'\nwidth 8\nalign 'R'\n")),
              0);
    HandWidget t(Widget_Text, drv_generic_text_draw, "T");
    widget_text_init(&t.w);
    widget_text_update(&t.w);
    EXPECT_EQ(row(0).substr(0, 8),
              " Gr\xC3\xB6\xC3\x9F"
              "e");
}

}  // namespace
