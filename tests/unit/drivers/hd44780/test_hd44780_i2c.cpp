#include "test_hd44780_fakes.h"

#include "drivers/hd44780/drv_HD44780_i2c.h"
#include "drivers/generic/drv_generic_gpio.h"

using namespace hd_fakes;

namespace {

using Bytes = std::vector<unsigned char>;

const char *const Bus = " Bus 'i2c'\n Port '/dev/i2c-1'\n Device 39\n Size '16x2'\n Bits 4\n";
// A PCF8574 backpack: RS, RW, E, backlight on P0..P3, DB4..DB7 on P4..P7.
const char *const Backpack =
    " Wire {\n  RS 'DB0'\n  RW 'DB1'\n  ENABLE 'DB2'\n  BACKLIGHT 'DB3'\n"
    "  DB4 'DB4'\n  DB5 'DB5'\n  DB6 'DB6'\n  DB7 'DB7'\n }\n";

class HD44780I2c : public DriverTest {
protected:
    std::vector<const Access *> transfers(const std::string &op) const
    {
        std::vector<const Access *> found;
        for (const Access &a : hardware.accesses)
            if (a.op == op) found.push_back(&a);
        return found;
    }
};

TEST_F(HD44780I2c, ResetNibblesAloneThenOneWritePerByte)
{
    ASSERT_EQ(start(Bus), 0);
    EXPECT_TRUE(log.contains("HD44780: using 4 bit mode"));
    EXPECT_TRUE(log.contains("HD44780: I2C initialization done"));
    EXPECT_TRUE(transfers("SMBUS5").empty());  // no count byte between the states
    const auto blocks = transfers("write");
    // 4 reset nibbles, then function set, off, on, entry, clear, home: one
    // write of both nibbles each.
    ASSERT_EQ(blocks.size(), 10u);
    const unsigned char reset[] = {0x3, 0x3, 0x3, 0x2};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(blocks[i]->bytes, (Bytes{reset[i], (unsigned char)(reset[i] | 0x40), reset[i]})) << i;
    // The reset waits are those of the parallel port's defaults.
    EXPECT_GE(blocks[1]->at - blocks[0]->at, 4100000);
    EXPECT_GE(blocks[2]->at - blocks[1]->at, 100000);
    EXPECT_GE(blocks[3]->at - blocks[2]->at, 4100000);
    EXPECT_GE(blocks[4]->at - blocks[3]->at, 100000);
    EXPECT_EQ(blocks[4]->bytes, (Bytes{0x2, 0x42, 0x2, 0x8, 0x48, 0x8}));  // 0x28 function set
    EXPECT_EQ(blocks[5]->bytes, (Bytes{0x0, 0x40, 0x0, 0x8, 0x48, 0x8}));  // 0x08 display off
    // The long execution times are honoured: clear (block 8) is followed
    // by home only after 2.25 ms, display on (6) by entry mode too.
    EXPECT_GE(blocks[9]->at - blocks[8]->at, 2250000);
    EXPECT_GE(blocks[7]->at - blocks[6]->at, 2250000);
    EXPECT_GE(blocks[6]->at - blocks[5]->at, 80000);
    EXPECT_TRUE(log.contains("HD44780: timing:  CLEAR =  2250 us (default)"));

    // The expander goes through the same states as with a write per nibble.
    hardware.accesses.clear();
    drv_HD_write(1, 3, "A", 1);  // 0xC3, then 'A' = 0x41 with RS
    const Bytes expected = {0xC, 0x4C, 0xC, 0x3, 0x43, 0x3, 0x14, 0x54, 0x14, 0x11, 0x51, 0x11};
    EXPECT_EQ(expander_states(hardware.accesses), expected);
    EXPECT_EQ(transfers("write").size(), 2u);
}

// The next byte's transfer outlasts a short instruction or a data write,
// so text and character definitions go out without waits in between.
TEST_F(HD44780I2c, BusTimeCoversShortInstructionsAndData)
{
    ASSERT_EQ(start(Bus), 0);
    hardware.accesses.clear();
    drv_HD_write(0, 0, "0123456789abcdef", 16);
    const unsigned char picture[8] = {0x1f, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1f};
    drv_HD_defchar(0, picture);
    const auto blocks = transfers("write");
    ASSERT_EQ(blocks.size(), 1u + 16 + 1 + 8);
    EXPECT_EQ(blocks[17]->bytes, (Bytes{0x4, 0x44, 0x4, 0x0, 0x40, 0x0}));  // 0x40: character 0
    // Less than one of the parallel port's 80 us execution waits in all.
    EXPECT_LT(blocks.back()->at - blocks.front()->at, 80000);
}

TEST_F(HD44780I2c, SecondControllerHasItsOwnEnable)
{
    ASSERT_EQ(start(" Bus 'i2c'\n Port '/dev/i2c-1'\n Device 39\n Bits 4\n Controllers 2\n Size '40x4'\n"
                    " Wire.ENABLE2 'DB7'\n"),
              0);
    hardware.accesses.clear();
    drv_HD_write(2, 0, "", 0);
    drv_HD_write(2, 0, "x", 1);
    const auto blocks = transfers("write");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0]->bytes, (Bytes{0x8, 0x88, 0x8, 0x0, 0x80, 0x0}));
}

TEST_F(HD44780I2c, BackpackWiringCarriesTheBacklightInEveryByte)
{
    ASSERT_EQ(start(std::string(Bus) + Backpack + " Backlight 1\n"), 0);
    EXPECT_TRUE(log.contains("HD44780: backlight enabled"));
    hardware.accesses.clear();
    drv_HD_write(0, 0, "A", 1);  // 0x80, then 0x41 with RS
    const Bytes expected = {0x88, 0x8C, 0x88, 0x08, 0x0C, 0x08, 0x49, 0x4D, 0x49, 0x19, 0x1D, 0x19};
    EXPECT_EQ(expander_states(hardware.accesses), expected);

    hardware.accesses.clear();
    EXPECT_EQ(eval("LCD::backlight(0)"), 0);
    EXPECT_EQ(expander_states(hardware.accesses), (Bytes{0x00, 0x00}));
    hardware.accesses.clear();
    drv_HD_write(0, 0, "A", 1);
    EXPECT_EQ(expander_states(hardware.accesses)[0], 0x80);
}

TEST_F(HD44780I2c, ActiveLowBacklight)
{
    ASSERT_EQ(start(std::string(Bus) + Backpack + " Wire.BACKLIGHT '-DB3'\n Backlight 1\n"), 0);
    EXPECT_TRUE(log.contains("HD44780: wiring: [DISPLAY:BACKLIGHT]<==>[i2c:DB3] [inverted]"));
    hardware.accesses.clear();
    drv_HD_write(0, 0, "A", 1);
    EXPECT_EQ(expander_states(hardware.accesses)[0], 0x80);  // on: the line is low
    EXPECT_EQ(eval("LCD::backlight(0)"), 0);
    hardware.accesses.clear();
    stop();
    // Off at exit means the line high.
    EXPECT_EQ(expander_states(hardware.accesses).back(), 0x08);
}

TEST_F(HD44780I2c, PlainWiringHasNoBacklightLine)
{
    ASSERT_EQ(start(std::string(Bus) + " Backlight 1\n"), 0);
    hardware.accesses.clear();
    EXPECT_EQ(eval("LCD::backlight(1)"), 1);  // registered, as on every generic display
    EXPECT_TRUE(hardware.accesses.empty());
}

TEST_F(HD44780I2c, GposNeedAWiredLine)
{
    ASSERT_EQ(start(std::string(Bus) + " GPOs 2\n GPIs 1\n"), 0);
    EXPECT_TRUE(log.contains("HD44780: GPO's on the I2C bus need a Wire.GPO line, using none"));
    EXPECT_TRUE(log.contains("HD44780: GPI's are not supported on the I2C bus"));
    EXPECT_EQ(GPOS, 0);
    EXPECT_EQ(GPIS, 0);
    stop();
    cfg_exit();

    ASSERT_EQ(start(std::string(Bus) + " GPOs 2\n Wire.GPO 'DB7'\n"), 0);
    EXPECT_TRUE(log.contains("HD44780: the I2C bus has one GPO line, using 1 GPO"));
    EXPECT_EQ(GPOS, 1);
    hardware.accesses.clear();
    EXPECT_EQ(eval("LCD::GPO(1, 1)"), 1);
    EXPECT_EQ(expander_states(hardware.accesses), (Bytes{0x80, 0x80}));
    hardware.accesses.clear();
    drv_HD_write(0, 0, "A", 1);
    for (unsigned char state : expander_states(hardware.accesses)) EXPECT_EQ(state & 0x80, 0x80);
}

TEST_F(HD44780I2c, StopClearsTheOutputsAndCloses)
{
    ASSERT_EQ(start(Bus), 0);
    hardware.accesses.clear();
    stop();
    ASSERT_GE(hardware.accesses.size(), 2u);
    const Access &last = hardware.accesses[hardware.accesses.size() - 2];
    EXPECT_EQ(last.op, "SMBUS2");
    EXPECT_EQ(last.bytes, (Bytes{0, 0}));
    EXPECT_EQ(hardware.accesses.back().op, "close");
}

}  // namespace
