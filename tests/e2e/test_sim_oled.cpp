// The emulated OLED modules end to end: a datasheet-only client opens the
// emulated /dev/i2c-1, or /dev/spidev0.0 with its D/C and RESET on
// /dev/gpiochip0, through the shim and draws a test picture; the glass in
// the screen file, the PNG and the event log show it, and both buses leave
// the same memory behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_run.h"

namespace {

const std::string CLIENT = VITRELUNE_BINARY_DIR "/sim/vitrelune-sim-oled-client";

struct MODULE_CASE {
    const char *name;
    const char *model;
    int width, height;
    const char *keys;  // the display section's bus lines
    std::vector<std::string> bus_args;
};

std::string size_of(const MODULE_CASE &c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height);
}

const std::vector<std::string> I2C = {"i2c", "/dev/i2c-1", "0x3c"};
const std::vector<std::string> SPI = {"spi", "/dev/spidev0.0", "/dev/gpiochip0", "24", "25"};
const char *const SPI_KEYS = "    Bus 'spi'\n";

const MODULE_CASE Modules[] = {
    {"ssd1306_128x64_i2c", "SSD1306", 128, 64, "", I2C},
    {"ssd1306_128x64_spi", "SSD1306", 128, 64, SPI_KEYS, SPI},
    {"ssd1306_128x32_spi", "SSD1306", 128, 32, SPI_KEYS, SPI},
    {"ssd1306_96x16_i2c", "SSD1306", 96, 16, "", I2C},
    {"ssd1306_64x48_i2c", "SSD1306", 64, 48, "", I2C},
    {"sh1106_i2c_sa0_high", "SH1106", 128, 64, "    Device 0x3d\n", {"i2c", "/dev/i2c-1", "0x3d"}},
    {"sh1106_spi", "SH1106", 128, 64, SPI_KEYS, SPI},
};

void PrintTo(const MODULE_CASE &c, std::ostream *os)
{
    *os << c.name;
}

// The client's picture: a frame round the glass and a diagonal from the top left.
std::vector<std::string> picture(int width, int height)
{
    std::vector<std::string> rows;
    for (int y = 0; y < height; y++) {
        std::string row;
        for (int x = 0; x < width; x++)
            row += x == 0 || y == 0 || x == width - 1 || y == height - 1 || x == y ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// Runs the client on the module; false when it did not end well.
bool draw(const MODULE_CASE &c, SimRun *run)
{
    const std::string config = std::string("Display Board {\n    Driver 'OLED'\n    Model '") + c.model +
                               "'\n    Size '" + size_of(c) + "'\n" + c.keys + "}\nDisplay 'Board'\n";
    std::vector<std::string> argv = {CLIENT};
    argv.insert(argv.end(), c.bus_args.begin(), c.bus_args.end());
    argv.insert(argv.end(), {c.model, size_of(c)});
    return run->start_text(config, argv) && run->wait_exit(10000) == 0;
}

class SimOled : public ::testing::TestWithParam<MODULE_CASE> {};

TEST_P(SimOled, GlassPictureAndLogShowThePicture)
{
    const MODULE_CASE &c = GetParam();
    SimRun run;
    ASSERT_TRUE(draw(c, &run)) << run.output();
    const SIM_SCREEN s = run.screen();
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.violations, 0);
    EXPECT_EQ(s.state.at("model"), c.model);
    EXPECT_EQ(s.pixels, picture(c.width, c.height));
    EXPECT_EQ(sim_png_pixels(run.png_file()), s.pixels);
    // Every byte of the glass's memory sent once, each logged with its place.
    int bytes = 0;
    for (const SIM_LOGGED_EVENT &e : run.events())
        if (e.type == "data") {
            EXPECT_EQ(e.kind, "ram");
            EXPECT_EQ(e.text.rfind("page ", 0), 0u) << e.text;
            bytes++;
        }
    EXPECT_EQ(bytes, c.width * c.height / 8);
}

INSTANTIATE_TEST_SUITE_P(Modules, SimOled, ::testing::ValuesIn(Modules),
                         [](const ::testing::TestParamInfo<MODULE_CASE> &info) {
                             return std::string(info.param.name);
                         });

// The same picture through either bus leaves the same display RAM.
TEST(SimOledBuses, I2cAndSpiLeaveTheSameMemory)
{
    for (const char *model : {"SSD1306", "SH1106"}) {
        SCOPED_TRACE(model);
        const MODULE_CASE on_i2c = {"i2c", model, 128, 64, "", I2C}, on_spi = {"spi", model, 128, 64, SPI_KEYS, SPI};
        SimRun a, b;
        ASSERT_TRUE(draw(on_i2c, &a)) << a.output();
        ASSERT_TRUE(draw(on_spi, &b)) << b.output();
        ASSERT_EQ(a.screen().memory.size(), 8u);
        EXPECT_EQ(a.screen().memory, b.screen().memory);
    }
}

// A client that drives D/C the wrong way round sends its picture as
// commands: the emulator shows violations and no picture, instead of hiding it.
TEST(SimOledBuses, InvertedDcShowsAsViolations)
{
    SimRun run;
    ASSERT_TRUE(
        run.start_text("Display Board {\n    Driver 'OLED'\n    Bus 'spi'\n    Wire.DC '-24'\n}\nDisplay 'Board'\n",
                       {CLIENT, "spi", "/dev/spidev0.0", "/dev/gpiochip0", "24", "25", "SSD1306", "128x64"}));
    EXPECT_EQ(run.wait_exit(10000), 0) << run.output();
    const SIM_SCREEN s = run.screen();
    EXPECT_GT(s.violations, 0);
    EXPECT_NE(s.pixels, picture(128, 64));
}

}  // namespace
