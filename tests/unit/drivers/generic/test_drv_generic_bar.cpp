#include <gtest/gtest.h>

#include <set>

#include "drivers/generic/drv_generic_bar.h"
#include "support/alloc_failure.h"
#include "support/recording_driver.h"
#include "tests/unit/widgets/widget_fixture.h"
#include "widgets/widget_bar.h"

namespace {

using recording_driver::defchars;
using recording_driver::writes;
using Picture = std::vector<unsigned char>;

// A bar widget section on a fixed 0..1 scale fed from variable x (and y).
std::string bar(const std::string &name, const std::string &keys)
{
    return "Widget " + name + " {\nclass 'bar'\nexpression x\nmin 0\nmax 1\n" + keys + "}\n";
}

Picture rows(unsigned char top, unsigned char bottom)
{
    return {top, top, top, top, bottom, bottom, bottom, bottom};
}

class BarEngine : public DisplayTest {
protected:
    // Draws one bar at x (and y) and returns the pictures it defined.
    std::vector<RecordedDefchar> draw(const std::string &keys, double x, double y = 0, int row = 0, int col = 0)
    {
        SetVariableNumeric("x", x);
        SetVariableNumeric("y", y);
        EXPECT_EQ(start(bar("B", keys)), 0);
        HandWidget b(Widget_Bar, drv_generic_text_bar_draw, "B", row, col);
        widget_bar_init(&b.w);
        widget_bar_update(&b.w);
        return defchars;
    }
};

TEST_F(BarEngine, HalfOfTenCellsIsFiveFullCells)
{
    EXPECT_TRUE(draw("length 10\n", 0.5).empty());
    EXPECT_EQ(row(0).substr(0, 10), "\xff\xff\xff\xff\xff     ");
}

TEST_F(BarEngine, OutOfMemoryForTheBarBufferIsReported)
{
    SetVariableNumeric("x", 0.5);
    ASSERT_EQ(start(bar("B", "length 10\n")), 0);
    drv_generic_text_bar_quit();
    {
        AllocFailure fail(1024);  // the 20x4 cell buffer, not the message texts
        EXPECT_EQ(drv_generic_text_bar_init(0), -1);
    }
    EXPECT_TRUE(log.contains("bar buffer allocation failed: out of memory")) << log.joined();
    HandWidget b(Widget_Bar, drv_generic_text_bar_draw, "B", 0, 0);
    widget_bar_init(&b.w);
    widget_bar_update(&b.w);  // without a buffer the bar is not drawn
    EXPECT_EQ(row(0).substr(0, 10), std::string(10, ' '));
}

struct PictureCase {
    const char *keys;
    double x, y;
    std::vector<unsigned char> cells;  // the bar's cells on row 0
    std::vector<Picture> pictures;     // in definition order, codes 0, 1, ...
};

TEST_F(BarEngine, PicturesPixelForPixel)
{
    const unsigned char F = 0x1f;
    const PictureCase cases[] = {
        {"length 2\n", 0.3, 0, {0, 32}, {rows(0x1c, 0x1c)}},                              // east: 3 of 10 from the left
        {"length 2\ndirection 'W'\n", 0.3, 0, {32, 0}, {rows(0x07, 0x07)}},               // west: mirrored to the right
        {"length 2\nexpression2 y\n", 0.3, 0.8, {0, 1}, {rows(0x1c, F), rows(0, 0x1c)}},  // two values
        {"length 1\n", 0, 0, {0}, {rows(0x10, 0x10)}},                                    // 0 still shows a pixel
        {"length 1\ndirection 'n'\n", 0.5, 0, {0}, {Picture{0, 0, 0, 0, F, F, F, F}}},
        {"length 1\ndirection 'S'\n", 0.25, 0, {0}, {Picture{F, F, 0, 0, 0, 0, 0, 0}}},
        {"length 3\nstyle 'h'\n",
         0.5,
         0,
         {255, 0, 1},
         {Picture{F, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, F}, Picture{F, 1, 1, 1, 1, 1, 1, F}}},
        {"length 2\nstyle 'H'\ndirection 'W'\n",
         0.3,
         0,
         {0, 1},
         {Picture{F, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, F}, Picture{F, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, F}}},
    };
    for (const PictureCase &c : cases) {
        std::vector<RecordedDefchar> defined = draw(c.keys, c.x, c.y);
        EXPECT_EQ(row(0).substr(0, c.cells.size()), std::string(c.cells.begin(), c.cells.end())) << c.keys;
        ASSERT_EQ(defined.size(), c.pictures.size()) << c.keys;
        for (size_t i = 0; i < defined.size(); i++) {
            EXPECT_EQ(defined[i].ascii, static_cast<int>(i)) << c.keys;
            EXPECT_EQ(defined[i].rows, c.pictures[i]) << c.keys << " picture " << i;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(BarEngine, SameValueSendsNothing)
{
    draw("length 4\n", 0.3);
    recording_driver::clear_records();
    for (int i = 0; i < 3; i++) {
        HandWidget b(Widget_Bar, drv_generic_text_bar_draw, "B");
        widget_bar_init(&b.w);
        widget_bar_update(&b.w);
    }
    EXPECT_TRUE(writes.empty());
    EXPECT_TRUE(defchars.empty());
}

// A segment that no cell used is dropped, and when it is needed again it
// gets back its old code: the display still holds that picture, so only a
// different picture at that code is sent. A driver that sets INVALIDATE, and
// the display after a new start, get every definition.
TEST_F(BarEngine, PictureTheDisplayHoldsIsNotSentAgain)
{
    const Picture three = rows(0x1c, 0x1c), one = rows(0x10, 0x10);
    for (int invalidate : {0, 1}) {
        draw("length 2\n", 0.3);  // code 0: 3 of 10 pixels
        INVALIDATE = invalidate;
        HandWidget b(Widget_Bar, drv_generic_text_bar_draw, "B");
        widget_bar_init(&b.w);
        for (double x : {0.5, 0.3, 0.5, 0.1, 0.5, 0.3}) {
            SetVariableNumeric("x", x);
            widget_bar_update(&b.w);
        }
        std::vector<Picture> sent;
        for (const RecordedDefchar &d : defchars) {
            EXPECT_EQ(d.ascii, 0);
            sent.push_back(d.rows);
        }
        if (invalidate)
            EXPECT_EQ(sent, (std::vector<Picture>{three, three, one, three}));
        else
            EXPECT_EQ(sent, (std::vector<Picture>{three, one, three}));
        EXPECT_EQ(row(0).substr(0, 2), std::string("\0 ", 2));
        TearDown();
        SetUp();
    }
    EXPECT_EQ(draw("length 2\n", 0.3).size(), 1u);
}

TEST_F(BarEngine, ManyBarsShareTheFreeCharacters)
{
    std::string config = "Display rec {\nIcons 2\n}\n";
    const char *kinds[] = {
        "", "direction 'W'\n", "direction 'N'\n", "direction 'S'\n", "style 'H'\n", "expression2 y\n"};
    int n = 0;
    for (const char *kind : kinds)
        for (int v = 1; v <= 3; v++)
            config += bar("B" + std::to_string(n++),
                          std::string("length 3\n") + kind + "expression x * " + std::to_string(v) + " / 4\n");
    SetVariableNumeric("y", 0.9);
    ASSERT_EQ(start(config), 0);
    std::vector<std::unique_ptr<HandWidget>> bars;
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) names.push_back("B" + std::to_string(i));
    for (int i = 0; i < n; i++)
        bars.push_back(
            std::make_unique<HandWidget>(Widget_Bar, drv_generic_text_bar_draw, names[i].c_str(), i % 4, (i / 4) * 4));
    for (double x : {0.3, 0.7, 1.0}) {
        SetVariableNumeric("x", x);
        for (auto &b : bars) {
            if (b->w.data == nullptr) widget_bar_init(&b->w);
            widget_bar_update(&b->w);
        }
        std::set<int> shown;
        for (int r = 0; r < 4; r++)
            for (unsigned char c : row(r))
                if (c < 8) shown.insert(c);
        EXPECT_LE(shown.size(), 6u) << x;
        EXPECT_TRUE(shown.empty() || *shown.rbegin() < 6) << x;
    }
    // More pictures than characters were needed over the three rounds.
    EXPECT_GT(defchars.size(), 6u);
    for (const RecordedDefchar &d : defchars) EXPECT_LT(d.ascii, 6);
    // At x = 1 bar B2 fills 11 of 15 pixels and B0 3 of them: the fixed full
    // and blank characters survive every merge.
    EXPECT_EQ(row(2).substr(0, 2), "\xff\xff");
    EXPECT_EQ(row(0).substr(1, 2), "  ");
}

TEST_F(BarEngine, AutomaticLimitsOnlyWiden)
{
    SetVariableNumeric("x", 50);
    ASSERT_EQ(start("Widget A {\nclass 'bar'\nexpression x\nlength 5\n}\n"), 0);
    HandWidget a(Widget_Bar, drv_generic_text_bar_draw, "A");
    widget_bar_init(&a.w);
    WIDGET_BAR *B = static_cast<WIDGET_BAR *>(a.w.data);
    struct Step {
        double x, fraction;
        const char *message;
    };
    const Step steps[] = {{50, 1, "widget_bar: Bar 'A': new scale 0 - 50"},
                          {100, 1, "widget_bar: Bar 'A': new scale 0 - 100"},
                          {20, 0.2, nullptr}};
    for (const Step &s : steps) {
        log.clear();
        SetVariableNumeric("x", s.x);
        widget_bar_update(&a.w);
        EXPECT_DOUBLE_EQ(B->val1, s.fraction);
        if (s.message != nullptr)
            EXPECT_TRUE(log.contains(s.message)) << log.joined();
        else
            EXPECT_EQ(log.joined().find("new scale"), std::string::npos);
    }
    EXPECT_EQ(B->min, 0);
    EXPECT_EQ(B->max, 100);
}

TEST_F(BarEngine, BadDirectionAndStyleAreNamed)
{
    ASSERT_EQ(start("Widget A {\nclass 'bar'\ndirection 'X'\nstyle 'Q'\n}\n"
                    "Widget B {\nclass 'bar'\nexpression 1\ndirection 'n'\nstyle 'h'\n}\n"),
              0);
    HandWidget a(Widget_Bar, drv_generic_text_bar_draw, "A");
    HandWidget b(Widget_Bar, drv_generic_text_bar_draw, "B");
    widget_bar_init(&a.w);
    widget_bar_init(&b.w);
    auto at = [&](const char *key, int line) {
        return std::string(" (") + key + ", " + file + ":" + std::to_string(line) + ")";
    };
    EXPECT_TRUE(log.contains("Warning: widget Widget:A has no expression" + at("Widget:A.expression", 1)));
    EXPECT_TRUE(
        log.contains("widget A has unknown direction 'X'; known directions: 'E', 'W', 'N', 'S'; using 'E(ast)'" +
                     at("Widget:A.direction", 3)));
    EXPECT_TRUE(
        log.contains("widget A has unknown style 'Q'; known styles: '0' or 'H'; using '0'" + at("Widget:A.style", 4)));
    EXPECT_TRUE(
        log.contains("widget B with style \"hollow\" not implemented for other directions than E(ast) or W(est)" +
                     at("Widget:B.style", 10)));
    EXPECT_EQ(static_cast<WIDGET_BAR *>(b.w.data)->direction, DIR_NORTH);
    EXPECT_EQ(static_cast<WIDGET_BAR *>(b.w.data)->style, 0);
}

}  // namespace
