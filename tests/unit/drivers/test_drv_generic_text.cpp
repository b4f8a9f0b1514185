#include <gtest/gtest.h>

#include <cstring>

#include "drivers/drv.h"
#include "drivers/drv_generic_text.h"
#include "expr/expression.h"
#include "support/recording_driver.h"
#include "tests/unit/widgets/widget_fixture.h"
#include "widgets/widget_icon.h"
#include "widgets/layout.h"

namespace {

using recording_driver::defchars;
using recording_driver::writes;

class GenericText : public DisplayTest {
protected:
    // Puts text into the layout at row 0 and blits the row.
    static void show(const char *text)
    {
        for (int c = 0; text[c] != '\0'; c++)
            drv_generic_text_layout_put(0, c, text[c]);
        drv_generic_text_blit(0, 0, 1, static_cast<int>(strlen(text)));
    }
};

struct BlitCase {
    const char *change;   // the row after the change, from ten blanks
    std::vector<RecordedWrite> expected;
};

TEST_F(GenericText, BlitCarriesAtMostGotoCostUnchangedCells)
{
    ASSERT_EQ(start(""), 0);
    const BlitCase cases[] = {
        {"   x x   x", {{0, 3, "x x"}, {0, 9, "x"}}},
        {"x x       ", {{0, 0, "x x"}}},
        {"x  x      ", {{0, 0, "x"}, {0, 3, "x"}}},
        {"          ", {}},
    };
    for (const BlitCase &c : cases) {
        show("          ");
        recording_driver::clear_records();
        show(c.change);
        EXPECT_EQ(writes, c.expected) << c.change;
    }
}

TEST_F(GenericText, GreetingIsCentredWhereItFits)
{
    struct GreetCase {
        int rows, cols;
        int result;
        std::vector<RecordedWrite> expected;
    };
    const GreetCase cases[] = {
        {4, 20, 1, {{0, 2, "***  Quorel  ***"}, {1, 2, "***  Orv v9  ***"}, {2, 4, "HD44780 20x4"}}},
        {2, 16, 1, {{0, 0, "***  Quorel  ***"}, {1, 0, "***  Orv v9  ***"}}},
        {2, 8, 0, {}},
    };
    for (const GreetCase &c : cases) {
        recording_driver::install(c.rows, c.cols);
        EXPECT_EQ(drv_generic_text_greet("HD44780 20x4", nullptr), c.result);
        EXPECT_EQ(writes, c.expected) << c.cols << "x" << c.rows;
    }
}

TEST_F(GenericText, WidgetsBeyondTheDisplayGrowTheLayout)
{
    ASSERT_EQ(start("Widget A {\nclass 'text'\nexpression 'abcdefgh'\nwidth 8\n}\n"
                    "Widget B {\nclass 'text'\nexpression 'XY'\nwidth 2\n}\n"
                    "Layout L {\nRow1 {\nCol16 'A'\nCol17 'B'\n}\n}\n"),
              0);
    EXPECT_EQ(eval_number("Layout::width()"), 20);
    layout_init("L");
    run_timers();
    EXPECT_EQ(LCOLS, 23);
    EXPECT_EQ(eval_number("Layout::width()"), 23);
    EXPECT_EQ(eval_number("LCD::width()"), 20);
    // B was created after A, so it draws last and wins the cells they share.
    EXPECT_EQ(row(0), "               aXYde");
    for (const RecordedWrite &w : writes)
        EXPECT_LE(w.col + static_cast<int>(w.text.size()), 20);
}

TEST_F(GenericText, NegativePlacementsStayInsideTheLayout)
{
    ASSERT_EQ(start("Widget A {\nclass 'text'\nexpression 'abc'\nwidth 3\n}\n"
                    "Layout L {\nRow0 {\nCol0 'A'\n}\nRow1 {\nCol0 'A'\n}\n}\n"),
              0);
    layout_init("L");
    run_timers();
    EXPECT_EQ(row(0), "bc                  ");
}

TEST_F(GenericText, ZeroSizedDisplayFailsToStart)
{
    ASSERT_EQ(start(""), 0);
    drv_generic_text_quit();
    recording_driver::install(0, 20);
    EXPECT_EQ(drv_generic_text_init("Display:rec", "REC"), -1);
    EXPECT_TRUE(log.contains("REC: framebuffer could not be allocated: malloc() failed"));
}

class Icons : public GenericText {
protected:
    std::string icon(const char *name, const char *extra = "")
    {
        return std::string("Widget ") + name + " {\nclass 'icon'\nspeed 0\nvisible v\n" + extra +
               "Bitmap {\nRow1 '*...*|.*.*.'\nRow8 '*****|*****'\n}\n}\n";
    }
};

TEST_F(Icons, TopCharactersGoToIconsUntilTheyRunOut)
{
    ASSERT_EQ(start("Display rec {\nIcons 2\n}\n" + icon("I1") + icon("I2") + icon("I3") +
                    "Layout L {\nRow1 {\nCol1 'I1'\nCol2 'I2'\nCol3 'I3'\n}\n}\n"),
              0);
    SetVariableNumeric("v", 1);
    layout_init("L");
    ASSERT_EQ(defchars.size(), 2u);
    EXPECT_EQ(defchars[0].ascii, 7);
    EXPECT_EQ(defchars[1].ascii, 6);
    // The first update already moved on to the second map.
    EXPECT_EQ(defchars[0].rows, (std::vector<unsigned char>{0x0a, 0, 0, 0, 0, 0, 0, 0x1f}));
    EXPECT_TRUE(log.contains("REC: reserving 2 of 8 user-defined characters for icons"));
    EXPECT_TRUE(log.contains("cannot process icon 'I3': out of icons"));
    EXPECT_EQ(row(0).substr(0, 3), "\x07\x06 ");
}

TEST_F(Icons, HiddenIconReappearsWithoutANewDefinition)
{
    ASSERT_EQ(start("Display rec {\nIcons 1\n}\nWidget I {\nclass 'icon'\nspeed 0\nvisible v\n"
                    "Bitmap {\nRow1 '*...*'\n}\n}\n"),
              0);
    SetVariableNumeric("v", 1);
    HandWidget i(Widget_Icon, drv_generic_text_icon_draw, "I");
    widget_icon_init(&i.w);
    EXPECT_EQ(row(0)[0], '\x07');
    SetVariableNumeric("v", 0);
    widget_icon_update(&i.w);
    EXPECT_EQ(row(0)[0], ' ');
    SetVariableNumeric("v", 1);
    widget_icon_update(&i.w);
    EXPECT_EQ(row(0)[0], '\x07');
    ASSERT_EQ(defchars.size(), 1u);
    EXPECT_EQ(defchars[0].rows, (std::vector<unsigned char>{0x11, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Icons, InvalidatingDriverGetsARedefinedCellRewritten)
{
    ASSERT_EQ(start("Display rec {\nIcons 1\n}\nWidget I {\nclass 'icon'\nspeed 0\n"
                    "Bitmap {\nRow1 '*|.'\n}\n}\n"),
              0);
    INVALIDATE = 1;
    HandWidget i(Widget_Icon, drv_generic_text_icon_draw, "I");
    widget_icon_init(&i.w);
    recording_driver::clear_records();
    widget_icon_update(&i.w);   // next map: same character code, new picture
    EXPECT_EQ(defchars.size(), 1u);
    EXPECT_EQ(writes, (std::vector<RecordedWrite>{{0, 0, "\x07"}}));
}

TEST_F(Icons, IconsAboveCharsAreRefused)
{
    EXPECT_EQ(start("Display rec {\nIcons 9\n}\n"), -1);
    EXPECT_TRUE(log.contains("bad 'Display:rec.Icons' value '9' in " + file + ", maximum is 8")) << log.joined();
}

}  // namespace
