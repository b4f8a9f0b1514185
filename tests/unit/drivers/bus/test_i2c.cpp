#include "unit/drivers/hd44780/test_hd44780_fakes.h"

#include "drivers/bus/drv_generic_i2c.h"

using namespace hd_fakes;

namespace {

class I2c : public HardwareTest {
protected:
    void TearDown() override
    {
        drv_generic_i2c_close();
        HardwareTest::TearDown();
    }
    int open(const std::string &lines)
    {
        EXPECT_EQ(configure("Display x {\n" + lines + "}\n"), 0);
        log.clear();
        hardware.accesses.clear();
        return drv_generic_i2c_open("Display:x", "HD44780");
    }
    std::vector<std::string> ops() const
    {
        std::vector<std::string> names;
        for (const Access &a : hardware.accesses) names.push_back(a.op);
        return names;
    }
};

using Strings = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;

TEST_F(I2c, OpenSelectsTheSlaveAndProbesIt)
{
    ASSERT_EQ(open(" Port '/dev/i2c-1'\n Device 39\n"), 0);
    EXPECT_EQ(hardware.opened, "/dev/i2c-1");
    EXPECT_EQ(ops(), (Strings{"open", "I2C_SLAVE", "SMBUS0"}));
    EXPECT_EQ(hardware.accesses[0].what, unsigned(O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(hardware.accesses[1].what, 0x27u);
    EXPECT_EQ(log.joined(),
              "udelay: using gettimeofday() delay loop\n"
              "HD44780: using expander PCF8574\n"
              "HD44780: initializing I2C bus /dev/i2c-1\n"
              "HD44780: selecting slave device 0x27\n"
              "HD44780: initializing I2C slave device 0x27\n");
    hardware.accesses.clear();
    EXPECT_EQ(drv_generic_i2c_close(), 0);
    EXPECT_EQ(ops(), Strings{"close"});
}

// Decimal, or hexadecimal as i2cdetect prints it, as a number or a text; a
// leading zero is no octal. Outside the 7-bit range nothing is opened.
TEST_F(I2c, DeviceIsDecimalOrHexadecimal)
{
    const struct {
        const char *device;
        int address;  // -1: refused
        const char *text;
    } cases[] = {
        {"39", 0x27, ""}, {"0x27", 0x27, ""}, {"'0x3F'", 0x3F, ""}, {"'047'", 47, ""},
        {"2", -1, "2"},   {"120", -1, "120"}, {"'0x'", -1, "0x"},   {"'abc'", -1, "abc"},
    };
    for (const auto &c : cases) {
        const int result = open(" Port '/dev/i2c-1'\n Device " + std::string(c.device) + "\n");
        if (c.address < 0) {
            EXPECT_EQ(result, -1) << c.device;
            EXPECT_TRUE(hardware.accesses.empty()) << c.device;
            EXPECT_EQ(log.lines().back().text,
                      "HD44780: bad Display:x.Device '" + std::string(c.text) + "' from " + source() +
                          ", should be a 7-bit address 0x03..0x77 such as 0x27, or 'auto' (Display:x.Device, " +
                          source() + ":3)")
                << c.device;
        } else {
            ASSERT_EQ(result, 0) << c.device;
            EXPECT_EQ(hardware.accesses[1].what, unsigned(c.address)) << c.device;
        }
        drv_generic_i2c_close();
        cfg_exit();
    }
}

TEST_F(I2c, Wiring)
{
    ASSERT_EQ(
        open(" Port '/dev/i2c-1'\n Device 39\n Wire {\n  RS 'db4'\n  A 'DB0'\n  B 'GND'\n  C 'DB8'\n  D '-DB3'\n }\n"),
        0);
    auto at = [&](const char *wire, int line) {
        return " (Display:x.Wire." + std::string(wire) + ", " + source() + ":" + std::to_string(line) + ")";
    };
    const struct {
        const char *name;
        unsigned char mask;
        Strings lines;
    } cases[] = {
        {"RS", 0x10, {"HD44780: wiring: [DISPLAY:RS]<==>[i2c:DB4]"}},
        {"A", 0x01, {"HD44780: wiring: [DISPLAY:A]<==>[i2c:DB0]"}},
        {"B", 0x00, {"HD44780: wiring: [DISPLAY:B]<==>[i2c:GND]"}},
        {"C",
         255,
         {"HD44780: unknown signal <DB8> for wire <C>" + at("C", 8), "HD44780: should be DB0..7 or GND" + at("C", 8)}},
        {"D",
         255,
         {"HD44780: unknown signal <-DB3> for wire <D>" + at("D", 9), "HD44780: should be DB0..7 or GND" + at("D", 9)}},
        {"UNSET", 0x40, {"HD44780: wiring: [DISPLAY:UNSET]<==>[i2c:DB6]"}},
    };
    for (const auto &c : cases) {
        log.clear();
        EXPECT_EQ(drv_generic_i2c_wire(c.name, "DB6"), c.mask) << c.name;
        Strings got;
        for (const auto &l : log.lines()) got.push_back(l.text);
        EXPECT_EQ(got, c.lines) << c.name;
    }
    // Only the polarity-aware call takes an active-low mark.
    int inverted = 0;
    log.clear();
    EXPECT_EQ(drv_generic_i2c_wire_polarity("D", "GND", &inverted), 0x08);
    EXPECT_EQ(inverted, 1);
    EXPECT_EQ(log.joined(), "HD44780: wiring: [DISPLAY:D]<==>[i2c:DB3] [inverted]\n");
    EXPECT_EQ(drv_generic_i2c_wire_polarity("A", "GND", &inverted), 0x01);
    EXPECT_EQ(inverted, 0);
}

TEST_F(I2c, Transfers)
{
    ASSERT_EQ(open(" Port '/dev/i2c-1'\n Device 39\n"), 0);
    hardware.accesses.clear();
    drv_generic_i2c_data(0x5A);
    const unsigned char three[3] = {0x13, 0x53, 0x13};
    drv_generic_i2c_command(0x13, three + 1, 2);
    drv_generic_i2c_write(three, 3);
    ASSERT_EQ(ops(), (Strings{"SMBUS2", "SMBUS5", "write"}));
    EXPECT_EQ(hardware.accesses[0].bytes, (Bytes{0x5A, 0x5A}));  // command and data alike
    EXPECT_EQ(hardware.accesses[1].bytes, (Bytes{0x13, 2, 0x53, 0x13}));
    EXPECT_EQ(hardware.accesses[2].bytes, (Bytes{0x13, 0x53, 0x13}));
}

TEST_F(I2c, BlockWritesAreCappedAt32)
{
    ASSERT_EQ(open(" Port '/dev/i2c-1'\n Device 39\n"), 0);
    hardware.accesses.clear();
    unsigned char forty[40];
    for (int i = 0; i < 40; i++) forty[i] = (unsigned char)i;
    drv_generic_i2c_command(0x99, forty, 40);
    drv_generic_i2c_write(forty, 40);
    ASSERT_EQ(hardware.accesses.size(), 2u);
    const Bytes &block = hardware.accesses[0].bytes;
    ASSERT_EQ(block.size(), 34u);  // command, count, 32 bytes
    EXPECT_EQ(block[1], 32);
    EXPECT_EQ(block[33], 31);
    EXPECT_EQ(hardware.accesses[1].bytes.size(), 32u);
}

}  // namespace

namespace {

// Each board's Wire.* defaults, as masks (polarity for the backlight).
TEST_F(I2c, BackpackSetsTheWiringOfItsBoard)
{
    const struct {
        const char *board;
        unsigned char rs, rw, e, bl, db4, db7;
        int inverted;
    } boards[] = {
        {"pcf8574-rs-rw-e-bl-d4-d7", 0x01, 0x02, 0x04, 0x08, 0x10, 0x80, 0},
        {"PCF8574-E-RW-RS-BL-D4-D7", 0x04, 0x02, 0x01, 0x08, 0x10, 0x80, 0},
        {"pcf8574-d4-d7-e-rw-rs-bl", 0x40, 0x20, 0x10, 0x80, 0x01, 0x08, 1},
        {"mcp23008-nc-rs-e-d4-d7-bl", 0x02, 0x00, 0x04, 0x80, 0x08, 0x40, 0},
    };
    for (const auto &b : boards) {
        ASSERT_EQ(open(" Port '/dev/i2c-1'\n Device 39\n Backpack '" + std::string(b.board) + "'\n"), 0) << b.board;
        int inverted = -1;
        EXPECT_EQ(drv_generic_i2c_wire("RS", "DB4"), b.rs) << b.board;
        EXPECT_EQ(drv_generic_i2c_wire("RW", "DB5"), b.rw) << b.board;
        EXPECT_EQ(drv_generic_i2c_wire("ENABLE", "DB6"), b.e) << b.board;
        EXPECT_EQ(drv_generic_i2c_wire("ENABLE2", "DB7"), 0) << b.board;  // none of them has one
        EXPECT_EQ(drv_generic_i2c_wire_polarity("BACKLIGHT", "GND", &inverted), b.bl) << b.board;
        EXPECT_EQ(inverted, b.inverted) << b.board;
        EXPECT_EQ(drv_generic_i2c_wire("DB4", "DB0"), b.db4) << b.board;
        EXPECT_EQ(drv_generic_i2c_wire("DB7", "DB3"), b.db7) << b.board;
        drv_generic_i2c_close();
        cfg_exit();
    }
}

TEST_F(I2c, ExplicitWiresOverrideTheBackpack)
{
    ASSERT_EQ(open(" Port '/dev/i2c-1'\n Device 39\n Backpack 'pcf8574-rs-rw-e-bl-d4-d7'\n"
                   " Wire.BACKLIGHT '-DB3'\n Wire.RW 'GND'\n"),
              0);
    int inverted = 0;
    EXPECT_EQ(drv_generic_i2c_wire_polarity("BACKLIGHT", "GND", &inverted), 0x08);
    EXPECT_EQ(inverted, 1);
    EXPECT_EQ(drv_generic_i2c_wire("RW", "DB5"), 0);
    EXPECT_EQ(drv_generic_i2c_wire("RS", "DB4"), 0x01);
}

TEST_F(I2c, UnknownBackpackOrExpanderNamesTheKnownOnes)
{
    EXPECT_EQ(open(" Port '/dev/i2c-1'\n Device 39\n Backpack 'ywrobot'\n"), -1);
    EXPECT_EQ(log.joined(),
              "udelay: using gettimeofday() delay loop\n"
              "HD44780: bad Display:x.Backpack 'ywrobot' from " +
                  source() +
                  ", should be 'pcf8574-rs-rw-e-bl-d4-d7', 'pcf8574-e-rw-rs-bl-d4-d7', "
                  "'pcf8574-d4-d7-e-rw-rs-bl' or 'mcp23008-nc-rs-e-d4-d7-bl' (Display:x.Backpack, " +
                  source() + ":4)\n");
    EXPECT_TRUE(hardware.accesses.empty());
    cfg_exit();
    EXPECT_EQ(open(" Port '/dev/i2c-1'\n Device 39\n Expander 'PCA9555'\n"), -1);
    EXPECT_TRUE(logged("HD44780: bad Display:x.Expander 'PCA9555' from " + source() +
                       ", should be 'PCF8574' or 'MCP23008' (Display:x.Expander, " + source() + ":4)"));
    EXPECT_TRUE(hardware.accesses.empty());
}

// Latch low, all outputs, pointer fixed on the latch; then every state goes
// to the latch register.
TEST_F(I2c, Mcp23008TakesItsRegisters)
{
    for (const char *selects : {" Expander 'mcp23008'\n", " Backpack 'mcp23008-nc-rs-e-d4-d7-bl'\n"}) {
        ASSERT_EQ(open(std::string(" Port '/dev/i2c-1'\n Device 32\n") + selects), 0) << selects;
        EXPECT_EQ(ops(), (Strings{"open", "I2C_SLAVE", "SMBUS0", "SMBUS2", "SMBUS2", "SMBUS2"}));
        EXPECT_EQ(hardware.accesses[3].bytes, (Bytes{0x0A, 0x00}));  // OLAT
        EXPECT_EQ(hardware.accesses[4].bytes, (Bytes{0x00, 0x00}));  // IODIR
        EXPECT_EQ(hardware.accesses[5].bytes, (Bytes{0x05, 0x20}));  // IOCON.SEQOP
        hardware.accesses.clear();
        drv_generic_i2c_data(0x5A);
        const unsigned char six[6] = {0x13, 0x53, 0x13, 0x14, 0x54, 0x14};
        drv_generic_i2c_write(six, 6);
        ASSERT_EQ(ops(), (Strings{"SMBUS2", "write"}));
        EXPECT_EQ(hardware.accesses[0].bytes, (Bytes{0x0A, 0x5A}));
        EXPECT_EQ(hardware.accesses[1].bytes, (Bytes{0x0A, 0x13, 0x53, 0x13, 0x14, 0x54, 0x14}));
        drv_generic_i2c_close();
        cfg_exit();
    }
}

}  // namespace
