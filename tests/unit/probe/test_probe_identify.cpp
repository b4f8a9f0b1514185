// What vitrelune-probe makes of a device's plain reads before it writes
// anything, and the lines that sum up what it looked at.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "probe/probe_identify.h"
#include "probe/probe_report.h"

namespace {

struct READS_CASE {
    const char *name;
    std::vector<uint8_t> bytes;
    int kind;
};

// An MCP23008 after power-on read from its pointer at IODIR: IODIR 0xff,
// then zeros but GPIO (0x5a here), twice round.
std::vector<uint8_t> mcp23008_fresh()
{
    const std::vector<uint8_t> file = {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A, 0};
    std::vector<uint8_t> bytes = file;
    bytes.insert(bytes.end(), file.begin(), file.end());
    return bytes;
}

// The same read from a pointer left at GPPU by an earlier program.
std::vector<uint8_t> mcp23008_from(int start)
{
    const std::vector<uint8_t> fresh = mcp23008_fresh();
    std::vector<uint8_t> bytes;
    for (int i = 0; i < PROBE_READ_BYTES; i++) bytes.push_back(fresh[size_t((start + i) % 11)]);
    return bytes;
}

// 22 bytes: the first ones given, the rest filled with fill.
std::vector<uint8_t> then(std::vector<uint8_t> first, uint8_t fill)
{
    first.resize(PROBE_READ_BYTES, fill);
    return first;
}

const READS_CASE Reads[] = {
    {"pcf8574_after_power_on", std::vector<uint8_t>(PROBE_READ_BYTES, 0xFF), READS_PORT},
    {"pcf8574_backlight_base_low", std::vector<uint8_t>(PROBE_READ_BYTES, 0xF7), READS_PORT},
    {"mcp23008_pointer_fixed", std::vector<uint8_t>(PROBE_READ_BYTES, 0x20), READS_PORT},
    {"mcp23008_registers", mcp23008_fresh(), READS_REGISTERS},
    {"mcp23008_registers_from_gppu", mcp23008_from(6), READS_REGISTERS},
    // A BH1750: its 16-bit result, then the released bus.
    {"bh1750_dark", then({0x00, 0x00}, 0xFF), READS_OTHER},
    {"bh1750_lit", then({0x01, 0x2C}, 0xFF), READS_OTHER},
    {"bh1750_lit_low_byte_ff", then({0x12, 0xFF}, 0xFF), READS_OTHER},
    // An AHT20: status (idle, calibrated), five data bytes, CRC.
    {"aht20", then({0x1C, 0x6B, 0x3C, 0x85, 0xD6, 0x2A, 0x91}, 0xFF), READS_OTHER},
    // The MCP23008 pattern off by one byte in its second round: a pin moved.
    {"registers_that_moved",
     [] {
         std::vector<uint8_t> b = mcp23008_fresh();
         b[20] = 0x5B;
         return b;
     }(),
     READS_OTHER},
    {"one_byte", {0xFF}, READS_OTHER},
};

void PrintTo(const READS_CASE &c, std::ostream *os)
{
    *os << c.name;
}

class ProbeReads : public ::testing::TestWithParam<READS_CASE> {};

TEST_P(ProbeReads, TellsAnExpanderFromOtherDevices)
{
    const READS_CASE &c = GetParam();
    EXPECT_EQ(probe_reads_kind(c.bytes.data(), int(c.bytes.size())), c.kind);
}

INSTANTIATE_TEST_SUITE_P(Devices, ProbeReads, ::testing::ValuesIn(Reads),
                         [](const ::testing::TestParamInfo<READS_CASE> &info) { return std::string(info.param.name); });

struct OLED_CASE {
    const char *name;
    int address;
    std::vector<uint8_t> bytes;
    const char *model;  // null: not taken for an OLED module
};

const OLED_CASE Oleds[] = {
    {"ssd1306_off", 0x3C, std::vector<uint8_t>(PROBE_READ_BYTES, 0x46), "SSD1306"},
    {"ssd1306_on_sa0_high", 0x3D, std::vector<uint8_t>(PROBE_READ_BYTES, 0x06), "SSD1306"},
    {"sh1106_off", 0x3C, std::vector<uint8_t>(PROBE_READ_BYTES, 0x40), "SH1106"},
    {"sh1106_busy", 0x3D, std::vector<uint8_t>(PROBE_READ_BYTES, 0x80), "SH1106"},
    // Low bits of another die are still a status: better an OLED taken for
    // the common controller than one written to as an expander.
    {"other_die_low_bits", 0x3C, std::vector<uint8_t>(PROBE_READ_BYTES, 0x43), "SSD1306"},
    // A PCF8574A at the same address after power-on, and a backpack's pins
    // with RS or RW high: its pins, no status.
    {"pcf8574a_after_power_on", 0x3C, std::vector<uint8_t>(PROBE_READ_BYTES, 0xFF), nullptr},
    {"pcf8574a_backlight_base_low", 0x3C, std::vector<uint8_t>(PROBE_READ_BYTES, 0xF7), nullptr},
    {"pcf8574a_rs_high", 0x3D, std::vector<uint8_t>(PROBE_READ_BYTES, 0x18), nullptr},
    // Left with only the backlight on, it reads like a status and is left alone.
    {"pcf8574a_left_lit", 0x3C, std::vector<uint8_t>(PROBE_READ_BYTES, 0x08), "SSD1306"},
    // A status byte at another expander address is a PCF8574's pins.
    {"status_byte_elsewhere", 0x3F, std::vector<uint8_t>(PROBE_READ_BYTES, 0x46), nullptr},
    {"status_then_other_bytes", 0x3C, then({0x46}, 0xFF), nullptr},
};

void PrintTo(const OLED_CASE &c, std::ostream *os)
{
    *os << c.name;
}

class ProbeOled : public ::testing::TestWithParam<OLED_CASE> {};

TEST_P(ProbeOled, TellsAnOledModuleByItsStatus)
{
    const OLED_CASE &c = GetParam();
    const char *model = probe_oled_model(c.address, c.bytes.data(), int(c.bytes.size()));
    EXPECT_EQ(std::string(model ? model : "none"), std::string(c.model ? c.model : "none"));
}

INSTANTIATE_TEST_SUITE_P(Devices, ProbeOled, ::testing::ValuesIn(Oleds),
                         [](const ::testing::TestParamInfo<OLED_CASE> &info) { return std::string(info.param.name); });

struct LISTING_CASE {
    const char *what;
    std::vector<std::string> found, given;
    const char *module;
    bool loaded;
    const char *line;
};

const LISTING_CASE Listings[] = {
    {"I2C buses", {"/dev/i2c-0", "/dev/i2c-1"}, {}, "i2c_dev", true, "I2C buses: /dev/i2c-0 /dev/i2c-1"},
    // Given buses are the ones looked at, whatever /dev and the module say.
    {"I2C buses", {}, {"/dev/i2c-1"}, "i2c_dev", false, "I2C buses: /dev/i2c-1 (as given)"},
    {"I2C buses", {}, {}, "i2c_dev", false, "I2C buses: none (i2c-dev not loaded: modprobe i2c-dev)"},
    {"I2C buses", {}, {}, "i2c_dev", true, "I2C buses: none (i2c-dev loaded, yet no device)"},
    {"GPIO chips",
     {"/dev/gpiochip0"},
     {},
     nullptr,
     false,
     "GPIO chips: /dev/gpiochip0 (the kernel's GPIO character devices, no module needed)"},
};

TEST(ProbeReport, ListsWhatItLooksAt)
{
    for (const LISTING_CASE &c : Listings)
        EXPECT_EQ(probe_listing(c.what, c.found, c.given, c.module, c.loaded), c.line);
}

struct NOTHING_CASE {
    const char *name;
    std::vector<PROBE_BUS_RESULT> buses;
    bool loaded;
    const char *line;
};

const NOTHING_CASE Nothings[] = {
    {"no_bus_not_loaded",
     {},
     false,
     "No display found: there is no /dev/i2c-N to look at, since i2c-dev is not loaded (modprobe i2c-dev)"},
    {"no_bus_loaded",
     {},
     true,
     "No display found: there is no /dev/i2c-N to look at, although i2c-dev is loaded (is the machine's I2C "
     "controller enabled?)"},
    {"each_reason",
     {{"/dev/i2c-0", EACCES, 0, 0}, {"/dev/i2c-1", 0, 0, 0}, {"/dev/i2c-2", 0, 1, 0}, {"/dev/i2c-3", 0, 2, 2}},
     true,
     "No display found; looked at /dev/i2c-0 (cannot open: Permission denied), /dev/i2c-1 (nothing answers at "
     "0x20-0x27 or 0x38-0x3f), /dev/i2c-2 (1 device answers, no expander among them), /dev/i2c-3 (2 expanders, no "
     "known board behind it)"},
};

TEST(ProbeReport, SaysWhyNothingWasFound)
{
    for (const NOTHING_CASE &c : Nothings) EXPECT_EQ(probe_nothing_found(c.buses, c.loaded), c.line) << c.name;
}

}  // namespace
