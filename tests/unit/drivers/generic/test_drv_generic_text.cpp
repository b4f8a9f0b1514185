#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "drivers/drv.h"
#include "drivers/generic/drv_generic_bar.h"
#include "drivers/generic/drv_generic_text.h"
#include "drivers/text/font5x8.h"
#include "expr/expression.h"
#include "support/recording_driver.h"
#include "tests/unit/widgets/widget_fixture.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_text.h"
#include "widgets/layout.h"

namespace {

using recording_driver::defchars;
using recording_driver::writes;

class GenericText : public DisplayTest {
protected:
    // Puts text into the layout at row 0 and blits the row.
    static void show(const char *text)
    {
        for (int c = 0; text[c] != '\0'; c++) drv_generic_text_layout_put(0, c, text[c]);
        drv_generic_text_blit(0, 0, 1, static_cast<int>(strlen(text)));
    }
};

struct BlitCase {
    const char *change;  // the row after the change, from ten blanks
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
        {4, 20, 1, {{0, 2, "** vitrelune  **"}, {1, 2, "**   v" VITRELUNE_VERSION "   **"}, {2, 4, "HD44780 20x4"}}},
        {2, 16, 1, {{0, 0, "** vitrelune  **"}, {1, 0, "**   v" VITRELUNE_VERSION "   **"}}},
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
    for (const RecordedWrite &w : writes) EXPECT_LE(w.col + static_cast<int>(w.text.size()), 20);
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

TEST_F(GenericText, PlacementsBeyondTheLayoutLimitAreRefused)
{
    struct Case {
        const char *widget;   // the body of Widget A
        const char *place;    // its layout entry
        int cols;             // LCOLS afterwards
        const char *refused;  // "" when it fits
    } cases[] = {
        {"class 'text'\nexpression 'abc'\nwidth 3", "Row1.Col2147483647", 20,
         "REC: widget 'A' at row 1, column 2147483647 reaches beyond the layout limit of 4096x4096"},
        {"class 'text'\nexpression 'abc'\nwidth 3", "Row2147483647.Col1", 20,
         "REC: widget 'A' at row 2147483647, column 1 reaches beyond the layout limit of 4096x4096"},
        {"class 'text'\nexpression 'abc'\nwidth 3", "Row1.Col4095", 20,
         "REC: widget 'A' at row 1, column 4095 reaches beyond the layout limit of 4096x4096"},
        {"class 'text'\nexpression 'abc'\nwidth 3", "Row1.Col4094", 4096, ""},
        {"class 'bar'\nexpression 50\nlength 5\ndirection 'E'", "Row1.Col2147483647", 20,
         "REC: widget 'A' at row 1, column 2147483647 reaches beyond the layout limit of 4096x4096"},
        {"class 'bar'\nexpression 50\nlength 10\ndirection 'N'", "Row2147483640.Col1", 20,
         "REC: widget 'A' at row 2147483640, column 1 reaches beyond the layout limit of 4096x4096"},
    };
    for (const Case &c : cases) {
        log.clear();
        ASSERT_EQ(start("Widget A {\n" + std::string(c.widget) + "\n}\nLayout L {\n" + c.place + " 'A'\n}\n"), 0)
            << c.place;
        layout_init("L");
        run_timers();
        EXPECT_EQ(LCOLS, c.cols) << c.place;
        EXPECT_EQ(row(0), std::string(20, ' ')) << c.place;
        if (*c.refused) {
            EXPECT_TRUE(log.contains(c.refused)) << log.joined();
        } else {
            EXPECT_EQ(log.joined().find("beyond the layout limit"), std::string::npos) << log.joined();
        }
        TearDown();
        SetUp();
    }
}

// A 5x20 display of 100 one-cell widgets, those in even columns showing V,
// those in odd ones W, all updated in the same pass: whichever widgets
// changed, each row goes out as runs of its own, one write per run.
TEST_F(GenericText, CellsOfOnePassShareRunsAcrossWidgets)
{
    std::string config, layout;
    for (int i = 0; i < 100; i++) {
        const std::string name = "C" + std::to_string(i);
        config +=
            "Widget " + name + " {\nclass 'text'\nexpression " + (i % 2 ? "W" : "V") + "\nwidth 1\nupdate 1000\n}\n";
        layout += "Row" + std::to_string(i / 20 + 1) + ".Col" + std::to_string(i % 20 + 1) + " '" + name + "'\n";
    }
    ASSERT_EQ(start(config + "Layout L {\n" + layout + "}\n", 5, 20), 0);
    const struct {
        const char *v, *w;
        int col;
        std::string row;  // each row's one write, up to its last change; "" for none
    } cases[] = {
        {"a", "a", 0, std::string(20, 'a')},
        {"b", "a", 0, "bababababababababab"},
        {"b", "c", 1, "cbcbcbcbcbcbcbcbcbc"},
        {"d", "e", 0, "dededededededededede"},
        {"d", "e", 0, ""},
    };
    for (const auto &c : cases) {
        SetVariableString("V", c.v);
        SetVariableString("W", c.w);
        if (&c == &cases[0]) layout_init("L");
        recording_driver::clear_records();
        run_timers(1000);
        std::vector<RecordedWrite> expected;
        if (!c.row.empty())
            for (int r = 0; r < 5; r++) expected.push_back({r, c.col, c.row});
        EXPECT_EQ(writes, expected) << c.v << c.w;
    }
}

// Rows that run into each other as a 20x4's do: 1, 3, 2, 4 and round.
int ring(const int row)
{
    static const int next[] = {2, 3, 1, 0};
    return next[row];
}

// Where the controller's counter goes on from the end of a row into the
// start of another, the runs go on too, carrying unchanged cells by the same
// rule as inside a row; such rows are sent one after the other.
TEST_F(GenericText, RunsGoOnIntoTheRowTheCounterReaches)
{
    ASSERT_EQ(start(""), 0);
    drv_generic_text_real_follows = ring;
    const struct {
        std::vector<std::pair<int, int>> changed;  // row, column
        std::vector<RecordedWrite> expected;
    } cases[] = {
        {{{0, 18}, {2, 0}}, {{0, 18, "x "}, {2, 0, "x"}}},
        {{{0, 19}, {2, 1}}, {{0, 19, "x"}, {2, 0, " x"}}},
        {{{0, 17}, {2, 0}}, {{0, 17, "x"}, {2, 0, "x"}}},  // two unchanged cells: a new address is cheaper
        {{{0, 18}, {2, 1}}, {{0, 18, "x"}, {2, 1, "x"}}},
        {{{1, 0}, {2, 19}}, {{2, 19, "x"}, {1, 0, "x"}}},  // row 3 leads into row 2
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0, "x"}, {2, 0, "x"}, {1, 0, "x"}, {3, 0, "x"}}},
    };
    for (const auto &c : cases) {
        for (int r = 0; r < 4; r++)
            for (int col = 0; col < 20; col++) drv_generic_text_layout_put(r, col, ' ');
        drv_generic_text_blit(0, 0, 4, 20);
        recording_driver::clear_records();
        for (const auto &[r, col] : c.changed) drv_generic_text_layout_put(r, col, 'x');
        drv_generic_text_blit(0, 0, 4, 20);
        EXPECT_EQ(writes, c.expected) << c.changed.size() << " cells from row " << c.changed[0].first;
    }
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
    EXPECT_TRUE(log.contains("cannot process icon 'I3': out of icons")) << log.joined();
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
    widget_icon_update(&i.w);  // next map: same character code, new picture
    EXPECT_EQ(defchars.size(), 1u);
    EXPECT_EQ(writes, (std::vector<RecordedWrite>{{0, 0, "\x07"}}));
}

TEST_F(Icons, IconsAboveCharsAreRefused)
{
    EXPECT_EQ(start("Display rec {\nIcons 9\n}\n"), -1);
    EXPECT_TRUE(log.contains("bad 'Display:rec.Icons' value '9' in " + file + ", maximum is 8 (Display:rec.Icons, " +
                             file + ":2)"))
        << log.joined();
}

}  // namespace

namespace {

// Text widgets, each one cell wide per character, on row 0 from column 0.
class Letters : public DisplayTest {
protected:
    static std::string display(const char *charset)
    {
        return std::string("Display rec {\nCharset '") + charset + "'\n}\n";
    }
    static std::string text(const char *name, const std::string &expression, int width)
    {
        return std::string("Widget ") + name + " {\nclass 'text'\nexpression " + expression + "\nwidth " +
               std::to_string(width) + "\n}\n";
    }
    // Draws widget name at row, col once.
    void draw(const char *name, int row = 0, int col = 0)
    {
        hand.emplace_back(std::make_unique<HandWidget>(Widget_Text, drv_generic_text_draw, name, row, col));
        widget_text_init(&hand.back()->w);
        widget_text_update(&hand.back()->w);
    }
    std::vector<std::unique_ptr<HandWidget>> hand;
};

struct RomTextCase {
    const char *charset;
    const char *value;  // UTF-8
    std::string shown;  // character codes on the display
};

TEST_F(Letters, TextIsDecodedIntoRomCodes)
{
    const RomTextCase cases[] = {
        {"A00",
         "'21.5\xC2\xB0"
         "C'",
         "21.5\xDF"
         "C"},
        {"A02",
         "'21.5\xC2\xB0"
         "C'",
         "21.5\xB0"
         "C"},
        {"A00",
         "'Gr\xC3\xB6\xC3\x9F"
         "e'",
         "Gr\xEF\xE2"
         "e"},
        {"A02",
         "'Gr\xC3\xB6\xC3\x9F"
         "e'",
         "Gr\xF6\xDF"
         "e"},
        {"A00",
         "'\xDF"
         "C'",
         "\xDF"
         "C"},  // a ROM code written directly
        {"raw",
         "'21.5\xC2\xB0"
         "C'",
         "21.5\xC2\xB0"
         "C"},                                            // today's bytes
        {"A02", "'\xD0\x9F\xD1\x80\xD0\xB5'", "\x87pe"},  // Пре: ROM letter and look-alikes
    };
    for (const RomTextCase &c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.value);
        ASSERT_EQ(start(display(c.charset) + text("T", c.value, static_cast<int>(c.shown.size()))), 0);
        draw("T");
        EXPECT_EQ(row(0).substr(0, c.shown.size()), c.shown);
        EXPECT_TRUE(recording_driver::defchars.empty());
        hand.clear();
        TearDown();
        SetUp();
    }
}

TEST_F(Letters, CharsetKeyIsCheckedAndTheGreetingDecoded)
{
    EXPECT_EQ(start(display("latin1")), -1);
    EXPECT_TRUE(log.contains("unknown character set 'latin1', expected 'A00', 'A02' or 'raw' (Display:rec.Charset, " +
                             file + ":2)"))
        << log.joined();
    TearDown();
    SetUp();
    ASSERT_EQ(start(display("A00")), 0);
    recording_driver::clear_records();
    drv_generic_text_greet("21\xC2\xB0 \xC3\xA9t\xC3\xA9", nullptr);  // "21° été"
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2], (RecordedWrite{2, 6, "21\xDF ete"}));
}

TEST_F(Letters, MissingLettersTakeFreeUserCharactersOncePerLetter)
{
    // "été è": é and è are not in A00
    ASSERT_EQ(start(display("A00") + text("T", "'\xC3\xA9t\xC3\xA9 \xC3\xA8'", 5)), 0);
    draw("T");
    EXPECT_EQ(row(0).substr(0, 5), std::string("\x00t\x00 \x01", 5));
    ASSERT_EQ(defchars.size(), 2u);
    unsigned char e_acute[8];
    font5x8_glyph(0xE9, e_acute);
    EXPECT_EQ(defchars[0].ascii, 0);
    EXPECT_EQ(defchars[0].rows, std::vector<unsigned char>(e_acute, e_acute + 8));
    EXPECT_EQ(defchars[1].ascii, 1);
}

TEST_F(Letters, LettersAreRecycledLeastRecentlyUsedWhenNoOtherTextShowsThem)
{
    // Eight user characters; A shows three letters and keeps them, B cycles.
    ASSERT_EQ(start(display("A02") + text("A", "'\xD0\xB8\xD0\xB2\xD1\x82'", 3) + text("B", "b", 6)), 0);
    draw("A");                                                           // и в т take characters 0..2
    SetVariableString("b", "\xD0\xB1\xD0\xB3\xD0\xB4\xD0\xB6\xD0\xB7");  // б г д ж з: 3..7
    draw("B", 1);
    EXPECT_EQ(row(1).substr(0, 5), std::string("\x03\x04\x05\x06\x07", 5));
    SetVariableString("b", "\xD0\xBA\xD0\xBB");  // к л: recycle б and г, never A's letters
    widget_text_update(&hand.back()->w);
    EXPECT_EQ(row(1).substr(0, 2), std::string("\x03\x04", 2));
    EXPECT_EQ(row(0).substr(0, 3), std::string("\x00\x01\x02", 3));
    SetVariableString("b", "\xD0\xBC\xD0\xBD\xD0\xBF\xD1\x84\xD1\x86\xD1\x87");  // six new letters, five free
    widget_text_update(&hand.back()->w);
    EXPECT_EQ(row(1).substr(0, 6), std::string("\x05\x06\x07\x03\x04", 5) + "c");  // oldest first; ч -> c
    EXPECT_EQ(row(0).substr(0, 3), std::string("\x00\x01\x02", 3));
}

TEST_F(Letters, BarsKeepTheirCharactersAndLettersFallBackToStandIns)
{
    // A bar of four cells with distinct partial segments needs characters the
    // letters took; the letters degrade to transliterations.
    ASSERT_EQ(start(display("A02") + text("T", "'\xD0\xB8\xD0\xB2\xD1\x82'", 3) +
                    "Widget B {\nclass 'bar'\nexpression b\nmin 0\nmax 100\nlength 1\ndirection 'N'\n}\n"),
              0);
    draw("T");  // и в т in characters 0..2
    EXPECT_EQ(row(0).substr(0, 3), std::string("\x00\x01\x02", 3));
    // Upright bars of one cell: k of eight dots for k = 1..7, each its own picture.
    std::vector<std::unique_ptr<HandWidget>> bars;
    for (int i = 0; i < 4; i++) {
        SetVariableNumeric("b", 12.5 * (i + 1) + 1);
        bars.emplace_back(std::make_unique<HandWidget>(Widget_Bar, drv_generic_text_bar_draw, "B", 2, i));
        widget_bar_init(&bars.back()->w);
        widget_bar_update(&bars.back()->w);
    }
    // Four bar pictures in 0..7 beside three letters: one free, so no letter lost yet.
    EXPECT_EQ(row(0).substr(0, 3), std::string("\x00\x01\x02", 3));
    for (int i = 4; i < 7; i++) {
        SetVariableNumeric("b", 12.5 * (i + 1) + 1);
        bars.emplace_back(std::make_unique<HandWidget>(Widget_Bar, drv_generic_text_bar_draw, "B", 3, i));
        widget_bar_init(&bars.back()->w);
        widget_bar_update(&bars.back()->w);
    }
    // Seven bar pictures: two letters gave their characters back.
    std::string letters = row(0).substr(0, 3);
    int stand_ins = 0;
    for (char c : letters) stand_ins += c == 'i' || c == 'v' || c == 't';
    EXPECT_EQ(stand_ins, 2) << letters;
    // The bar cells show distinct user characters.
    std::string cells = row(2).substr(0, 4) + row(3).substr(4, 3);
    std::sort(cells.begin(), cells.end());
    EXPECT_EQ(std::unique(cells.begin(), cells.end()), cells.end()) << "bars share a character";
    for (char c : cells) EXPECT_LT(static_cast<unsigned char>(c), 8);
}

}  // namespace

namespace {

TEST_F(Letters, FullBarCellsTakeAUserCharacterOnTheEuropeanRom)
{
    // The fixture adds the full block at 0xFF as the HD44780 driver does.
    const std::string bar = "Widget B {\nclass 'bar'\nexpression 100\nmin 0\nmax 100\nlength 2\n}\n";
    for (const char *charset : {"A00", "A02"}) {
        SCOPED_TRACE(charset);
        ASSERT_EQ(start(display(charset) + bar), 0);
        HandWidget b(Widget_Bar, drv_generic_text_bar_draw, "B");
        widget_bar_init(&b.w);
        widget_bar_update(&b.w);
        const bool a02 = std::string(charset) == "A02";
        EXPECT_EQ(row(0).substr(0, 2), a02 ? std::string("\0\0", 2) : "\xFF\xFF");
        EXPECT_EQ(defchars.size(), a02 ? 1u : 0u);
        TearDown();
        SetUp();
    }
}

}  // namespace

namespace {

// A display that must be rewritten to show a redefined character gets the
// cell again when a letter's character is reused for another letter.
TEST_F(Letters, RedefinedLetterIsRewrittenWhereTheDriverNeedsIt)
{
    for (int invalidate : {0, 1}) {
        SCOPED_TRACE(invalidate);
        // Seven characters go to icons: the letters share the last one.
        ASSERT_EQ(start("Display rec {\nCharset 'A00'\nIcons 7\n}\n" + text("T", "v", 1)), 0);
        INVALIDATE = invalidate;
        SetVariableString("v", "\xC3\xA9");  // é into character 0
        draw("T");
        SetVariableString("v", "\xC3\xA8");  // è: character 0 again, other picture
        recording_driver::clear_records();
        widget_text_update(&hand.back()->w);
        ASSERT_EQ(defchars.size(), 1u);
        EXPECT_EQ(defchars[0].ascii, 0);
        if (invalidate)
            EXPECT_EQ(writes, (std::vector<RecordedWrite>{{0, 0, std::string("\0", 1)}}));
        else
            EXPECT_TRUE(writes.empty());
        hand.clear();
        TearDown();
        SetUp();
    }
}

}  // namespace
