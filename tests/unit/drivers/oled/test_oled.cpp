#include "tests/unit/drivers/hd44780/test_hd44780_fakes.h"

#include "drivers/generic/drv_generic_graphic.h"
#include "drivers/oled/drv_oled.h"
#include "tests/unit/widgets/widget_fixture.h"
#include "widgets/widget_text.h"

using namespace hd_fakes;

namespace {

using Bytes = std::vector<unsigned char>;

// What the controller makes of the I2C writes, after its datasheet: control
// bytes, commands with their arguments, and memory writes in page
// addressing. Enough to see what the memory holds.
struct Controller {
    int col = 0, page = 0;
    unsigned char memory[8][132] = {};
    Bytes pending;   // a command waiting for its arguments
    Bytes commands;  // every command byte in order

    static int arguments(unsigned char cmd)
    {
        switch (cmd) {
        case 0x20:
        case 0x81:
        case 0x8D:
        case 0xA8:
        case 0xAD:
        case 0xD3:
        case 0xD5:
        case 0xD9:
        case 0xDA:
        case 0xDB:
            return 1;
        default:
            return 0;
        }
    }
    void command(unsigned char b)
    {
        commands.push_back(b);
        pending.push_back(b);
        if (int(pending.size()) <= arguments(pending[0])) return;
        const Bytes c = pending;
        pending.clear();
        if (c[0] >= 0xB0 && c[0] <= 0xB7) page = c[0] & 7;
        if (c[0] <= 0x0F) col = (col & 0xF0) | c[0];
        if (c[0] >= 0x10 && c[0] <= 0x1F) col = (col & 0x0F) | (c[0] & 0x0F) << 4;
    }
    void data(unsigned char b)
    {
        if (page < 8 && col < 132) memory[page][col] = b;
        col++;
    }
    void write(const Bytes &frame)
    {
        for (size_t i = 0; i < frame.size();) {
            const unsigned char control = frame[i++];
            const bool one = control & 0x80, is_data = control & 0x40;
            for (; i < frame.size(); i++) {
                is_data ? data(frame[i]) : command(frame[i]);
                if (one) {
                    i++;
                    break;
                }
            }
        }
    }
    // The pixel at a glass column (memory column + offset) and row.
    int pixel(int x, int y, int offset) const { return (memory[y / 8][x + offset] >> (y % 8)) & 1; }
};

class Oled : public HardwareTest {
protected:
    void TearDown() override
    {
        if (started) drv_OLED.quit(1);
        timer_exit();
        DeleteFunctions();
        DeleteVariables();
        HardwareTest::TearDown();
    }
    int start(const std::string &keys, const std::string &more = "")
    {
        EXPECT_EQ(configure("Display x {\n Driver 'OLED'\n PixelShift 0\n" + keys + "}\n" + more), 0);
        log.clear();
        const int result = drv_OLED.init("Display:x", 1);
        started = result == 0;
        return result;
    }
    std::vector<Bytes> writes(size_t from = 0) const
    {
        std::vector<Bytes> found;
        for (size_t i = from; i < hardware.accesses.size(); i++)
            if (hardware.accesses[i].op == "write") found.push_back(hardware.accesses[i].bytes);
        return found;
    }
    Controller decoded() const
    {
        Controller c;
        for (const Bytes &w : writes()) c.write(w);
        return c;
    }
    // The memory holds the picture, everywhere on the glass.
    void expect_memory_is_picture(const Controller &c, int w, int h, int offset) const
    {
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) wrong += c.pixel(x, y, offset) != drv_generic_graphic_pixel(x, y);
        EXPECT_EQ(wrong, 0);
    }
    bool started = false;
};

struct StartCase {
    const char *keys;
    Bytes setup;  // the command stream that starts the panel
};

TEST_F(Oled, StartSequenceFollowsModelSizeAndKeys)
{
    const StartCase cases[] = {
        {"", {0x00, 0xAE, 0xD5, 0x80, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0x8D, 0x14, 0x20, 0x02,
              0xA1, 0xC8, 0xDA, 0x12, 0x81, 0x7F, 0xD9, 0xF1, 0xDB, 0x20, 0x2E, 0xA4, 0xA6}},
        {" Size '128x32'\n Rotate 180\n Invert 1\n Brightness 200\n",
         {0x00, 0xAE, 0xD5, 0x80, 0xA8, 0x1F, 0xD3, 0x00, 0x40, 0x8D, 0x14, 0x20, 0x02,
          0xA0, 0xC0, 0xDA, 0x02, 0x81, 0xC8, 0xD9, 0xF1, 0xDB, 0x20, 0x2E, 0xA4, 0xA7}},
        {" Model 'SH1106'\n", {0x00, 0xAE, 0xD5, 0x80, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0xAD, 0x8B, 0xA1,
                               0xC8, 0xDA, 0x12, 0x81, 0x7F, 0xD9, 0x22, 0xDB, 0x35, 0xA4, 0xA6}},
    };
    for (const StartCase &c : cases) {
        hardware.accesses.clear();
        ASSERT_EQ(start(c.keys), 0) << c.keys << log.joined();
        const std::vector<Bytes> w = writes();
        ASSERT_GE(w.size(), 3u);
        EXPECT_EQ(w.front(), c.setup) << c.keys;
        EXPECT_EQ(w.back(), (Bytes{0x00, 0xAF})) << c.keys;  // on once the memory is dark
        const int offset = std::string(c.keys).find("SH1106") != std::string::npos ? 2 : 0;
        const Controller ctl = decoded();
        int lit = 0;
        for (const auto &page : ctl.memory)
            for (int col = 0; col < 128; col++) lit += page[col + offset] != 0;
        EXPECT_EQ(lit, 0) << c.keys;
        drv_OLED.quit(1);
        started = false;
        cfg_exit();
        DeleteFunctions();
    }
    // The memory is cleared page by page (on the SH1106 from column 2, where
    // its glass begins).
    EXPECT_EQ(writes().size(), 1u + 8 + 1 + 1);  // setup, 8 pages, on; then the quit's off
}

TEST_F(Oled, TheAddressIsGivenOrFoundAmongTwo)
{
    struct Case {
        const char *device;
        int quick_errno;
        int result;
        const char *message;
    };
    const Case cases[] = {
        {" Device 0x3d\n", 0, 0, "OLED: using I2C bus /dev/i2c-1, panel at 0x3d"},
        {" Device 'auto'\n", ENXIO, -1, "OLED: no panel answers on I2C bus /dev/i2c-1 at 0x3c or 0x3d"},
        {" Device 'auto'\n", 0, -1,
         "OLED: panels answer at 0x3c and 0x3d on I2C bus /dev/i2c-1; set Display:x.Device to one of them"},
        {" Device 'x'\n", 0, -1,
         "OLED: bad Display:x.Device 'x' from %s, should be a 7-bit address 0x03..0x77 such as 0x3c, or 'auto'"},
    };
    for (const Case &c : cases) {
        hardware.quick_errno = c.quick_errno;
        EXPECT_EQ(start(c.device), c.result) << c.device;
        std::string expected = c.message;
        if (expected.find("%s") != std::string::npos) expected.replace(expected.find("%s"), 2, source());
        bool found = false;
        for (const CapturedMessage &m : log.lines()) found |= m.text.rfind(expected, 0) == 0;
        EXPECT_TRUE(found) << expected << "\n" << log.joined();
        if (started) drv_OLED.quit(1);
        started = false;
        cfg_exit();
        DeleteFunctions();
    }
}

TEST_F(Oled, BadModelSizeAndBusAreNamed)
{
    struct Case {
        const char *keys;
        const char *message;
    };
    const Case cases[] = {
        {" Model 'SSD1305'\n", "OLED: bad Display:x.Model 'SSD1305' from %s, should be 'SSD1306' or 'SH1106'"},
        {" Size '128x48'\n",
         "OLED: bad Display:x.Size '128x48' from %s, the SSD1306 comes as '128x64', '128x32', '96x16' or '64x48'"},
        {" Model 'SH1106'\n Size '128x32'\n",
         "OLED: bad Display:x.Size '128x32' from %s, the SH1106 comes as '128x64'"},
        {" Bus 'parport'\n", "OLED: bad Display:x.Bus 'parport' from %s, should be 'i2c' or 'spi'"},
        {" Brightness 256\n", "bad 'Display:x.Brightness' value '256' in %s, maximum is 255"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(start(c.keys), -1) << c.keys;
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, source());
        bool found = false;
        for (const CapturedMessage &m : log.lines()) found |= m.text.rfind(expected, 0) == 0;
        EXPECT_TRUE(found) << expected << "\n" << log.joined();
        EXPECT_TRUE(writes().empty()) << c.keys;  // nothing reached the bus
        cfg_exit();
    }
}

struct ChangeCase {
    const char *model;
    const char *value;
    int c0, c1;  // glass columns the window may span
};

TEST_F(Oled, OnlyChangedColumnsOfAPageAreSentInOneWrite)
{
    const ChangeCase cases[] = {
        {"SSD1306", "ab", 24, 36}, {"SSD1306", "ac", 30, 36}, {"SSD1306", "bc", 24, 30},
        {"SH1106", "ab", 24, 36},  {"SH1106", "ac", 30, 36},  {"SH1106", "bc", 24, 30},
    };
    std::string model;
    HandWidget *t = nullptr;
    for (const ChangeCase &c : cases) {
        if (model != c.model) {
            delete t;
            t = nullptr;
            if (started) drv_OLED.quit(1);
            started = false;
            cfg_exit();
            DeleteFunctions();
            model = c.model;
            hardware.accesses.clear();  // another panel
            SetVariableString("s", "  ");
            ASSERT_EQ(
                start(" Model '" + model + "'\n", "Widget T {\nclass 'text'\nexpression s\nwidth 2\nupdate 0\n}\n"), 0);
            t = new HandWidget(Widget_Text, drv_generic_graphic_draw, "T", 2, 4);
            widget_text_init(&t->w);
            widget_text_update(&t->w);
        }
        const size_t before = hardware.accesses.size();
        SetVariableString("s", c.value);
        widget_text_update(&t->w);
        const std::vector<Bytes> sent = writes(before);
        ASSERT_EQ(sent.size(), 1u) << c.model << " " << c.value;
        const Bytes &frame = sent[0];
        const int offset = model == "SH1106" ? 2 : 0;
        Controller window;
        window.write(frame);
        ASSERT_EQ(window.commands.size(), 3u) << c.model << " " << c.value;
        EXPECT_EQ(window.commands[0], 0xB2) << c.model << " " << c.value;  // the page of row 2
        EXPECT_EQ(window.commands[1] & 0xF0, 0x00);
        EXPECT_EQ(window.commands[2] & 0xF0, 0x10);
        const int first = (window.commands[1] & 0x0F) | (window.commands[2] & 0x0F) << 4;
        EXPECT_GE(first - offset, c.c0) << c.model << " " << c.value;
        // Each command rides on a control byte of its own, one more opens the data.
        const int data = int(frame.size() - 2 * window.commands.size() - 1);
        EXPECT_LE(first - offset + data, c.c1) << c.model << " " << c.value;
        expect_memory_is_picture(decoded(), 128, 64, offset);
    }
    delete t;
}

TEST_F(Oled, BrightnessAndBacklightReachThePanelAtOnce)
{
    ASSERT_EQ(start(""), 0);
    struct Case {
        const char *expression;
        double result;
        Bytes sent;
    };
    const Case cases[] = {
        {"LCD::brightness(40)", 40, {0x00, 0x81, 40}},
        {"LCD::brightness(300)", 255, {0x00, 0x81, 0xFF}},
        {"LCD::backlight(0)", 0, {0x00, 0xAE}},
        {"LCD::backlight(1)", 1, {0x00, 0xAF}},
    };
    for (const Case &c : cases) {
        const size_t before = hardware.accesses.size();
        void *tree = nullptr;
        ASSERT_EQ(Compile(c.expression, &tree), 0) << c.expression;
        RESULT result = {};
        Eval(tree, &result);
        EXPECT_EQ(R2N(&result), c.result) << c.expression;
        DelResult(&result);
        DelTree(tree);
        EXPECT_EQ(writes(before), std::vector<Bytes>{c.sent}) << c.expression;
    }
}

}  // namespace
