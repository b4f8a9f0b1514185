#include "test_hd44780_fakes.h"

#include "drivers/drv_generic_i2c.h"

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
    EXPECT_EQ(hardware.accesses[0].what, unsigned(O_WRONLY));
    EXPECT_EQ(hardware.accesses[1].what, 0x27u);
    EXPECT_EQ(log.joined(), "udelay: using gettimeofday() delay loop\n"
                            "HD44780: initializing I2C bus /dev/i2c-1\n"
                            "HD44780: selecting slave device 0x27\n"
                            "HD44780: initializing I2C slave device 0x27\n");
    hardware.accesses.clear();
    EXPECT_EQ(drv_generic_i2c_close(), 0);
    EXPECT_EQ(ops(), Strings{"close"});
}

TEST_F(I2c, DeviceIsDecimal)
{
    ASSERT_EQ(open(" Port '/dev/i2c-1'\n Device '0x27'\n"), 0);
    EXPECT_EQ(hardware.accesses[1].what, 0u);
}

TEST_F(I2c, OpenFailures)
{
    hardware.quick_errno = ENXIO;
    EXPECT_EQ(open(" Port '/dev/i2c-1'\n Device 39\n"), -1);
    EXPECT_TRUE(log.contains("HD44780: error initializing device 0x27\n")) << log.joined();
    EXPECT_EQ(ops().back(), "close");
    cfg_exit();

    hardware.open_result = -1;
    EXPECT_EQ(open(" Port '/dev/i2c-7'\n Device 39\n"), -1);
    EXPECT_TRUE(log.contains("HD44780: I2C bus /dev/i2c-7 open failed !\n")) << log.joined();
    cfg_exit();

    EXPECT_EQ(open(" Device 39\n"), -1);
    EXPECT_TRUE(log.contains("HD44780: no 'Display:x.Port' entry from " + source())) << log.joined();
    cfg_exit();
    EXPECT_EQ(open(" Port '/dev/i2c-1'\n"), -1);
    EXPECT_TRUE(log.contains("HD44780: no 'Display:x.Device' entry from " + source())) << log.joined();
    EXPECT_TRUE(hardware.accesses.empty());
}

TEST_F(I2c, Wiring)
{
    ASSERT_EQ(open(" Port '/dev/i2c-1'\n Device 39\n Wire {\n  RS 'db4'\n  A 'DB0'\n  B 'GND'\n  C 'DB8'\n  D '-DB3'\n }\n"), 0);
    const struct {
        const char *name;
        unsigned char mask;
        Strings lines;
    } cases[] = {
        {"RS", 0x10, {"HD44780: wiring: [DISPLAY:RS]<==>[i2c:DB4]"}},
        {"A", 0x01, {"HD44780: wiring: [DISPLAY:A]<==>[i2c:DB0]"}},
        {"B", 0x00, {"HD44780: wiring: [DISPLAY:B]<==>[i2c:GND]"}},
        {"C", 255, {"HD44780: unknown signal <DB8> for wire <C>", "HD44780: should be DB0..7 or GND"}},
        {"D", 255, {"HD44780: unknown signal <-DB3> for wire <D>", "HD44780: should be DB0..7 or GND"}},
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
    EXPECT_EQ(hardware.accesses[0].bytes, (Bytes{0x5A, 0x5A}));   // command and data alike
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
    ASSERT_EQ(block.size(), 34u);   // command, count, 32 bytes
    EXPECT_EQ(block[1], 32);
    EXPECT_EQ(block[33], 31);
    EXPECT_EQ(hardware.accesses[1].bytes.size(), 32u);
}

}  // namespace
