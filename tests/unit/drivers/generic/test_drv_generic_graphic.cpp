#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/cfg.h"
#include "drivers/drv.h"
#include "drivers/generic/drv_generic_graphic.h"
#include "drivers/text/font.h"
#include "drivers/text/font5x8.h"
#include "drivers/text/font_table.h"
#include "expr/expression.h"
#include "expr/symbols.h"
#include "runtime/timer.h"
#include "support/capture.h"
#include "tests/unit/widgets/widget_fixture.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_text.h"

namespace {

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect &) const = default;
};

std::vector<Rect> blits;

void record_blit(int x, int y, int w, int h)
{
    blits.push_back({x, y, w, h});
}

// The panel as text, '#' lit and '.' dark, one string a pixel row.
std::vector<std::string> panel(int x, int y, int w, int h)
{
    std::vector<std::string> rows;
    for (int r = y; r < y + h; r++) {
        std::string line;
        for (int c = x; c < x + w; c++) line += drv_generic_graphic_pixel(c, r) ? '#' : '.';
        rows.push_back(line);
    }
    return rows;
}

int lit(int x, int y, int w, int h)
{
    int n = 0;
    for (int r = y; r < y + h; r++)
        for (int c = x; c < x + w; c++) n += drv_generic_graphic_pixel(c, r);
    return n;
}

// A glyph of the current font as the panel would show it in a cell.
std::vector<std::string> glyph(uint32_t cp)
{
    const FONT *f = font_current();
    unsigned char rows[16];
    EXPECT_TRUE(font_glyph(cp, rows)) << cp;
    std::vector<std::string> out;
    for (int y = 0; y < f->height; y++) {
        std::string line;
        for (int x = 0; x < f->width; x++) line += x < 8 && (rows[y] & (0x80 >> x)) ? '#' : '.';
        out.push_back(line);
    }
    return out;
}

bool font_misc_5x8_has(uint32_t cp)
{
    for (size_t i = 0; i < font_misc_5x8.count; i++)
        if (font_misc_5x8.glyphs[i].cp == cp) return true;
    return false;
}

class GraphicLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vitrelune-graphic-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        blits.clear();
        drv_generic_graphic_real_blit = record_blit;
    }
    void TearDown() override
    {
        drv_generic_graphic_quit();
        drv_generic_graphic_real_blit = nullptr;
        timer_exit();
        cfg_exit();
        DeleteFunctions();
        DeleteVariables();
        font_unifont_path = "/usr/share/unifont/unifont.hex";
        std::filesystem::remove_all(dir);
    }

    // Reads the configuration and starts the layer on a panel of w x h pixels.
    int start(const std::string &config, int w = 128, int h = 64, bool panel_turns_180 = true, bool checking = false)
    {
        const std::string file = dir + "/test.conf";
        std::ofstream(file, std::ios::binary) << config;
        chmod(file.c_str(), 0600);
        if (cfg_init(file.c_str()) != 0) return -1;
        const GRAPHIC_SETUP setup = {
            .width = w, .height = h, .cols = 0, .rows = 0, .panel_turns_180 = panel_turns_180, .pixelshift_default = 0};
        return drv_generic_graphic_init("Display:g", "G", setup, checking);
    }
    int start_display(const std::string &keys, int w = 128, int h = 64, bool panel_turns_180 = true)
    {
        return start("Display g {\n" + keys + "}\n", w, h, panel_turns_180);
    }

    // A line starting with text (the place of the key follows it).
    bool logged(const std::string &text) const
    {
        for (const CapturedMessage &m : log.lines())
            if (m.text.rfind(text, 0) == 0) return true;
        return false;
    }
    // Lets ms pass on the fake clock and runs what is due.
    static void run_timer_after(int ms)
    {
        FakeClock::advance_ms(ms);
        struct timespec delay;
        timer_process(&delay);
    }

    std::string dir;
    FakeClock clock;
    MessageCapture log;
};

// A text widget showing expression in width cells, drawn once.
struct TextWidget {
    HandWidget h;
    TextWidget(const char *name, int row, int col) : h(Widget_Text, drv_generic_graphic_draw, name, row, col)
    {
        widget_text_init(&h.w);
        widget_text_update(&h.w);
    }
};

std::string text_widget(const char *name, const std::string &expression, int width)
{
    return std::string("Widget ") + name + " {\nclass 'text'\nexpression " + expression + "\nwidth " +
           std::to_string(width) + "\nupdate 0\n}\n";
}

TEST_F(GraphicLayer, CellsAreTheFontsOnThePanelLessTheMargin)
{
    struct Case {
        const char *keys;
        int w, h;
        int cols, rows, xres, yres;
    };
    const Case cases[] = {
        {"", 128, 64, 21, 8, 6, 8},
        {"", 128, 32, 21, 4, 6, 8},
        {"Font '8x16'\n", 128, 64, 16, 4, 8, 16},
        {"Rotate 90\n", 128, 64, 10, 16, 6, 8},
        {"Rotate 180\n", 128, 64, 21, 8, 6, 8},
        {"Margin 8\n", 128, 64, 20, 7, 6, 8},
        {"", 64, 48, 10, 6, 6, 8},
        {"", 96, 16, 16, 2, 6, 8},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(start_display(c.keys, c.w, c.h), 0) << c.keys << log.joined();
        EXPECT_EQ(DCOLS, c.cols) << c.keys << c.w;
        EXPECT_EQ(DROWS, c.rows) << c.keys << c.w;
        EXPECT_EQ(LCOLS, c.cols);
        EXPECT_EQ(LROWS, c.rows);
        EXPECT_EQ(XRES, c.xres);
        EXPECT_EQ(YRES, c.yres);
        drv_generic_graphic_quit();
        cfg_exit();
    }
}

TEST_F(GraphicLayer, BadKeysAreNamedWithWhatIsExpected)
{
    struct Case {
        const char *keys;
        int w, h;
        const char *message;
    };
    const Case cases[] = {
        {"Font '6x9'\n", 128, 64, "G: bad Display:g.Font '6x9' from %s, should be '5x8' or '8x16'"},
        {"Rotate 45\n", 128, 64, "G: bad Display:g.Rotate 45 from %s, should be 0, 90, 180 or 270"},
        {"Margin 60\n", 64, 48, "G: 64x48 pixels less a margin of 60 hold no cell of the 5x8 font (6x8)"},
    };
    for (const Case &c : cases) {
        log.clear();
        EXPECT_EQ(start_display(c.keys, c.w, c.h), -1) << c.keys;
        std::string expected = c.message;
        const size_t at = expected.find("%s");
        if (at != std::string::npos) expected.replace(at, 2, cfg_source());
        EXPECT_TRUE(logged(expected)) << expected << "\n" << log.joined();
        EXPECT_EQ(font_current(), nullptr);
        cfg_exit();
    }
}

TEST_F(GraphicLayer, WithoutTheUnifontFileThe8x16FontIsRefusedWithThePackage)
{
    font_unifont_path = "/nonexistent/unifont.hex";
    for (bool checking : {true, false}) {
        log.clear();
        EXPECT_EQ(start("Display g {\nFont '8x16'\n}\n", 128, 64, true, checking), -1);
        EXPECT_TRUE(
            logged("G: cannot read the 8x16 font /nonexistent/unifont.hex: No such file or directory "
                   "(it comes with Debian's unifont package)"))
            << log.joined();
        cfg_exit();
    }
}

TEST_F(GraphicLayer, TextShowsEachCodePointAsTheFontDrawsIt)
{
    struct Case {
        const char *font;
        const char *text;  // UTF-8
        std::vector<uint32_t> code_points;
    };
    const Case cases[] = {
        {"5x8", "Ab7", {'A', 'b', '7'}},
        {"5x8",
         "21.5\xC2\xB0"
         "C",
         {'2', '1', '.', '5', 0xB0, 'C'}},
        {"5x8", "\xCE\xA9\xCE\xBB\xD0\x96\xD1\x8F", {0x3A9, 0x3BB, 0x416, 0x44F}},  // Greek and Cyrillic
        {"8x16", "\xCE\xA9\xCE\xBB\xD0\x96\xD1\x8F", {0x3A9, 0x3BB, 0x416, 0x44F}},
        {"8x16", "\xE2\x86\x92\xC3\xA9", {0x2192, 0xE9}},
    };
    for (const Case &c : cases) {
        const int n = int(c.code_points.size());
        ASSERT_EQ(start("Display g {\nFont '" + std::string(c.font) + "'\n}\n" +
                        text_widget("T", "'" + std::string(c.text) + "'", n)),
                  0)
            << log.joined();
        {
            TextWidget t("T", 1, 2);
            const int cw = XRES, ch = YRES;
            for (int i = 0; i < n; i++)
                EXPECT_EQ(panel((2 + i) * cw, ch, cw, ch), glyph(c.code_points[i]))
                    << c.font << " " << c.text << " " << i;
            EXPECT_EQ(lit(0, 0, 128, ch), 0);  // nothing above the widget's row
        }
        drv_generic_graphic_quit();
        cfg_exit();
    }
}

TEST_F(GraphicLayer, ALetterNoFontHasShowsItsStandIn)
{
    // U+0416 is in the 5x8 font; U+A000 (Yi) is in neither table.
    ASSERT_EQ(start_display(""), 0);
    unsigned char rows[8];
    EXPECT_FALSE(font_glyph(0xA000, rows));
    cfg_exit();
    ASSERT_EQ(start("Display g {\n}\n" + text_widget("T", "'\xEA\x80\x80'", 1)), 0);
    TextWidget t("T", 0, 0);
    EXPECT_EQ(panel(0, 0, 6, 8), glyph('?'));
}

TEST_F(GraphicLayer, TheBuiltInLettersCompleteThePackagedFont)
{
    ASSERT_EQ(start_display(""), 0);
    // Packaged glyphs in the upper rows, bit 7 the leftmost pixel.
    unsigned char a[8];
    ASSERT_TRUE(font_glyph('A', a));
    EXPECT_EQ(std::vector<unsigned char>(a, a + 8),
              (std::vector<unsigned char>{0x00, 0x60, 0x90, 0x90, 0xF0, 0x90, 0x90, 0x00}));
    // Every letter of the built-in table shows, those the packaged font
    // lacks as the built-in one draws them (moved to bit 7 leftmost).
    int completed = 0;
    for (uint32_t cp = 0x80; cp < 0x10000; cp++) {
        unsigned char builtin[8], shown[8];
        if (!font5x8_glyph(cp, builtin)) continue;
        ASSERT_TRUE(font_glyph(cp, shown)) << std::hex << cp;
        if (font_misc_5x8_has(cp)) continue;
        for (int r = 0; r < 8; r++) EXPECT_EQ(shown[r], builtin[r] << 3) << std::hex << cp << " row " << r;
        completed++;
    }
    EXPECT_GT(completed, 0);
}

// A bar widget on a fixed 0..1 scale fed from variables x and y.
std::string bar_widget(const std::string &keys)
{
    return "Widget B {\nclass 'bar'\nexpression x\nmin 0\nmax 1\nupdate 0\n" + keys + "}\n";
}

struct BarCase {
    const char *keys;
    double x, y;
    std::vector<std::string> pixels;  // the bar's box at row 1, column 1, '#' lit
};

TEST_F(GraphicLayer, BarsFillToThePixelInEveryDirectionAndStyle)
{
    using Rows = std::vector<std::string>;
    auto stack = [](std::initializer_list<std::pair<int, const char *>> parts) {
        Rows rows;
        for (const auto &[n, line] : parts) rows.insert(rows.end(), n, line);
        return rows;
    };
    const BarCase cases[] = {
        // two cells east: 12 pixels, half full
        {"length 2\n", 0.5, 0, Rows(8, "######......")},
        // the second value fills the lower half
        {"length 2\nexpression2 y\n", 0.25, 0.75, stack({{4, "###........."}, {4, "#########..."}})},
        {"length 2\ndirection 'W'\n", 0.5, 0, Rows(8, "......######")},
        {"length 2\nstyle 'H'\n", 0.5, 0, stack({{1, "############"}, {6, "######.....#"}, {1, "############"}})},
        // upright: two cells are 16 pixels; north fills from the bottom
        {"length 2\ndirection 'N'\n", 0.25, 0, stack({{12, "......"}, {4, "######"}})},
        {"length 2\ndirection 'S'\nexpression2 y\n", 0.5, 0.25, stack({{4, "######"}, {4, "###..."}, {8, "......"}})},
        // 0 still shows a pixel, as on character displays
        {"length 1\n", 0, 0, Rows(8, "#.....")},
        {"length 1\n", 1, 0, Rows(8, "######")},
    };
    for (const BarCase &c : cases) {
        SetVariableNumeric("x", c.x);
        SetVariableNumeric("y", c.y);
        ASSERT_EQ(start("Display g {\n}\n" + bar_widget(c.keys)), 0) << log.joined();
        {
            HandWidget b(Widget_Bar, drv_generic_graphic_bar_draw, "B", 1, 1);
            widget_bar_init(&b.w);
            widget_bar_update(&b.w);
            const int w = int(c.pixels[0].size()), h = int(c.pixels.size());
            EXPECT_EQ(panel(6, 8, w, h), c.pixels) << c.keys << c.x;
            EXPECT_EQ(lit(0, 0, 128, 64), lit(6, 8, w, h)) << "pixels outside the bar's box";
        }
        drv_generic_graphic_quit();
        cfg_exit();
    }
}

TEST_F(GraphicLayer, IconsLineUpWithTheLettersAndHideWhenInvisible)
{
    SetVariableNumeric("v", 1);
    ASSERT_EQ(start("Display g {\n}\nWidget I {\nclass 'icon'\nspeed 0\nvisible v\n"
                    "Bitmap.Row1 '*....'\nBitmap.Row2 '.*...'\nBitmap.Row8 '****.'\n}\n"),
              0);
    HandWidget i(Widget_Icon, drv_generic_graphic_icon_draw, "I", 2, 3);
    widget_icon_init(&i.w);
    widget_icon_update(&i.w);
    const std::vector<std::string> icon = {"#.....", ".#....", "......", "......",
                                           "......", "......", "......", "####.."};
    EXPECT_EQ(panel(18, 16, 6, 8), icon);
    SetVariableNumeric("v", 0);
    widget_icon_update(&i.w);
    EXPECT_EQ(lit(0, 0, 128, 64), 0);
}

TEST_F(GraphicLayer, OnlyChangedPixelsReachTheDriver)
{
    SetVariableString("s", "ab");
    ASSERT_EQ(start("Display g {\n}\n" + text_widget("T", "s", 2)), 0);
    TextWidget t("T", 3, 4);
    // The first picture: exactly the pixels the two glyphs light.
    ASSERT_EQ(blits.size(), 1u);
    const Rect first = blits[0];
    EXPECT_GE(first.x, 24);
    EXPECT_LE(first.x + first.w, 36);
    EXPECT_GE(first.y, 24);
    EXPECT_LE(first.y + first.h, 32);
    struct Case {
        const char *value;
        bool sent;
        int x0, x1;  // the columns the change may touch
    };
    const Case cases[] = {
        {"ab", false, 0, 0},   // the same text: nothing
        {"ac", true, 30, 36},  // the second cell alone
        {"bc", true, 24, 30},
    };
    for (const Case &c : cases) {
        blits.clear();
        SetVariableString("s", c.value);
        widget_text_update(&t.h.w);
        ASSERT_EQ(blits.size(), c.sent ? 1u : 0u) << c.value;
        if (!c.sent) continue;
        EXPECT_GE(blits[0].x, c.x0) << c.value;
        EXPECT_LE(blits[0].x + blits[0].w, c.x1) << c.value;
    }
}

// Widgets that change in one timer pass reach the driver as one rectangle
// after the pass, so the bytes of a page they share go out together.
TEST_F(GraphicLayer, ChangesOfOneTimerPassReachTheDriverTogether)
{
    SetVariableString("a", "x");
    SetVariableString("b", "y");
    ASSERT_EQ(start("Display g {\n}\n" + text_widget("A", "a", 1) + text_widget("B", "b", 1)), 0);
    static TextWidget *first, *second;
    TextWidget a("A", 1, 0), b("B", 1, 10);
    first = &a, second = &b;
    blits.clear();
    SetVariableString("a", "p");
    SetVariableString("b", "q");
    timer_add(
        [](void *) {
            widget_text_update(&first->h.w);
            widget_text_update(&second->h.w);
            EXPECT_TRUE(blits.empty());  // not yet: the pass is not over
        },
        nullptr, 0, 1);
    run_timer_after(0);
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_LE(blits[0].x, 0);
    EXPECT_GE(blits[0].x + blits[0].w, 61);
    EXPECT_EQ(panel(0, 8, 6, 8), glyph('p'));
    EXPECT_EQ(panel(60, 8, 6, 8), glyph('q'));
}

struct RotateCase {
    const char *keys;
    bool panel_turns_180;
    int x, y;    // where the top left pixel of the picture lands on the panel
    int dx, dy;  // the panel's step for one pixel to the right in the picture
};

TEST_F(GraphicLayer, RotatedPicturesLandOnTheMirroredPanelPixels)
{
    // A one-cell bar lit in full: the picture's cell at row 0, column 0.
    SetVariableNumeric("x", 1);
    const RotateCase cases[] = {
        {"", true, 0, 0, 1, 0},
        {"Rotate 180\n", true, 0, 0, 1, 0},  // the panel turns it
        {"Rotate 180\n", false, 127, 63, -1, 0},
        {"Rotate 90\n", true, 127, 0, 0, 1},
        {"Rotate 270\n", true, 0, 63, 0, -1},
    };
    for (const RotateCase &c : cases) {
        ASSERT_EQ(
            start("Display g {\n" + std::string(c.keys) + "}\n" + bar_widget("length 1\n"), 128, 64, c.panel_turns_180),
            0);
        {
            HandWidget b(Widget_Bar, drv_generic_graphic_bar_draw, "B", 0, 0);
            widget_bar_init(&b.w);
            widget_bar_update(&b.w);
            EXPECT_EQ(lit(0, 0, 128, 64), 48) << c.keys;
            // The cell's six columns run along the step, its eight rows across it.
            for (int i = 0; i < 6; i++)
                EXPECT_EQ(drv_generic_graphic_pixel(c.x + i * c.dx, c.y + i * c.dy), 1) << c.keys << i;
            EXPECT_EQ(drv_generic_graphic_pixel(c.x + 6 * c.dx, c.y + 6 * c.dy), 0) << c.keys;
        }
        drv_generic_graphic_quit();
        cfg_exit();
    }
}

TEST_F(GraphicLayer, PixelShiftWalksTheSparePixelsToAndFro)
{
    SetVariableNumeric("x", 1);
    ASSERT_EQ(start("Display g {\nPixelShift 300\nMargin 1\n}\n" + bar_widget("length 1\n")), 0);
    // A margin of one pixel leaves 21 cells of 6 and 7 rows of 8: two
    // columns and eight rows spare.
    EXPECT_EQ(DCOLS, 21);
    EXPECT_EQ(DROWS, 7);
    EXPECT_TRUE(log.contains("G: moving the picture by a pixel every 300 s within 2x8 spare pixels")) << log.joined();
    HandWidget b(Widget_Bar, drv_generic_graphic_bar_draw, "B", 0, 0);
    widget_bar_init(&b.w);
    widget_bar_update(&b.w);
    struct Pos {
        int x, y;
    };
    // Along the first row and back along the next, one pixel a step.
    const Pos walk[] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}, {0, 2}};
    for (const Pos &p : walk) {
        EXPECT_EQ(drv_generic_graphic_pixel(p.x, p.y), 1) << p.x << "," << p.y;
        EXPECT_EQ(drv_generic_graphic_pixel(p.x + 5, p.y + 7), 1) << p.x << "," << p.y;
        EXPECT_EQ(lit(0, 0, 128, 64), 48) << p.x << "," << p.y;
        run_timer_after(300000);
    }
}

TEST_F(GraphicLayer, GreetingIsCentredAndClearedAway)
{
    ASSERT_EQ(start_display(""), 0);
    EXPECT_EQ(drv_generic_graphic_greet("OLED 128x64", nullptr), 1);
    // "vitrelune" is nine cells of 21: six cells in, on the first row.
    EXPECT_EQ(panel(36, 0, 6, 8), glyph('v'));
    EXPECT_EQ(lit(0, 0, 36, 8), 0);
    EXPECT_GT(lit(0, 16, 128, 8), 0);
    EXPECT_EQ(lit(0, 24, 128, 40), 0);
    drv_generic_graphic_clear();
    EXPECT_EQ(lit(0, 0, 128, 64), 0);
}

}  // namespace
