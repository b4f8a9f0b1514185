// The module, the parallel port and the I2C expander as the device node
// presents them: addressing of composed displays, request semantics of ppdev
// and i2c-dev, port inversions, expander byte sequences, the LCM-162 keypad.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/ppdev.h>
#include <string>
#include <sys/ioctl.h>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_event.h"
#include "sim_violations.h"

namespace {

SIM_GEOMETRY geometry(int n, int cols, int rows)
{
    SIM_GEOMETRY g{};
    g.controllers = n;
    for (int i = 0; i < n; i++) g.cols[i] = cols, g.rows[i] = rows;
    return g;
}

// Fills every DDRAM cell with its own address so a cell shows where it reads.
void label(SIM_BOARD *b)
{
    for (int k = 0; k < b->geometry.controllers; k++) {
        for (int a = 0; a < HD_DDRAM_SIZE; a++) b->ctrl[k].ddram[a] = uint8_t(a);
        b->ctrl[k].display_on = b->ctrl[k].two_line = true;
    }
}

TEST(SimBoard, RowsMapToDatasheetAddresses)
{
    struct Case {
        int n, cols, rows;
        std::vector<std::pair<int, int>> cells;  // (row, col)
        std::vector<int> addr, ctrl;
    } cases[] = {
        {1, 20, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 19}}, {0x00, 0x40, 0x14, 0x54, 0x67}, {0, 0, 0, 0, 0}},
        {1, 16, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {0x00, 0x40, 0x10, 0x50}, {0, 0, 0, 0}},
        {2, 40, 2, {{0, 0}, {1, 39}, {2, 0}, {3, 5}}, {0x00, 0x67, 0x00, 0x45}, {0, 0, 1, 1}},
        {1, 16, 1, {{0, 0}, {0, 7}, {0, 8}, {0, 15}}, {0x00, 0x07, 0x40, 0x47}, {0, 0, 0, 0}},
    };
    for (const Case &k : cases) {
        SIM_BOARD b;
        board_init(&b, geometry(k.n, k.cols, k.rows), 0xFF, 0);
        label(&b);
        for (size_t i = 0; i < k.cells.size(); i++) {
            int ctrl = -1;
            EXPECT_EQ(board_cell(&b, k.cells[i].first, k.cells[i].second, &ctrl), k.addr[i])
                << k.cols << "x" << k.rows << " cell " << i;
            EXPECT_EQ(ctrl, k.ctrl[i]);
        }
        EXPECT_EQ(board_cell(&b, 0, k.cols, nullptr), -1);
        b.ctrl[0].display_on = false;
        EXPECT_EQ(board_cell(&b, 0, 0, nullptr), -1);
    }
}

TEST(SimBoard, StuckBusyFlagOutlivesAPowerCycle)
{
    SIM_BOARD b;
    board_init(&b, geometry(1, 16, 2), 0xFF, 0);
    b.ctrl[0].busy_stuck = true;
    SIM_PINS p = b.pins;
    p.power = false;
    board_apply(&b, 1000000000, p);
    p.power = true;
    board_apply(&b, 1001000000, p);
    EXPECT_TRUE(b.ctrl[0].busy_stuck);
    EXPECT_EQ(hd_read_out(&b.ctrl[0], 2000000000, false) & 0x80, 0x80);  // long past the power-up wait
}

class Device : public ::testing::Test {
protected:
    SIM_DEVICE d;
    int64_t t = 1000000000;

    void SetUp() override { watch_violations(); }
    void TearDown() override { sim_event_reset(); }

    void parport(int bits, bool lcm162 = false)
    {
        SIM_WIRING w{};
        w.bus = SIM_BUS_PARPORT;
        w.bits = bits;
        w.lcm162 = lcm162;
        w.geometry = geometry(1, 20, 4);
        if (bits == 8) {
            w.line[SIG_RS] = {.mask = 0x02, .on_data = false, .inverted = false};  // AUTOFD
            w.line[SIG_E1] = {.mask = 0x01, .on_data = false, .inverted = false};  // STROBE
        } else {
            w.line[SIG_RS] = {.mask = 0x10, .on_data = true, .inverted = false};
            w.line[SIG_RW] = {.mask = 0x20, .on_data = true, .inverted = false};
            w.line[SIG_E1] = {.mask = 0x40, .on_data = true, .inverted = false};
        }
        dev_init(&d, w, t);
    }
    void i2c(int expander = SIM_PCF8574, bool backlight_low = false)
    {
        SIM_WIRING w{};
        w.expander = expander;
        w.line[SIG_BACKLIGHT] = {.mask = 0x80, .on_data = true, .inverted = backlight_low};
        w.bus = SIM_BUS_I2C;
        w.bits = 4;
        w.address = 0x27;
        w.geometry = geometry(1, 16, 2);
        w.line[SIG_RS] = {.mask = 0x10, .on_data = true, .inverted = false};
        w.line[SIG_RW] = {.mask = 0x20, .on_data = true, .inverted = false};
        w.line[SIG_E1] = {.mask = 0x40, .on_data = true, .inverted = false};
        for (int k = 0; k < 4; k++) w.db[k] = {.mask = uint8_t(1 << k), .on_data = true, .inverted = false};
        dev_init(&d, w, t);
    }
    long io(unsigned long request, void *arg, int64_t advance = 1000)
    {
        t += advance;
        return dev_ioctl(&d, t, request, arg);
    }
    // A read-byte-data transfer: the register pointer, then one byte.
    long read_register(uint8_t reg, uint8_t *value)
    {
        i2c_smbus_data data{};
        i2c_smbus_ioctl_data s = {
            .read_write = I2C_SMBUS_READ, .command = reg, .size = I2C_SMBUS_BYTE_DATA, .data = &data};
        long r = io(I2C_SMBUS, &s);
        *value = data.byte;
        return r;
    }
    long data(uint8_t v, int64_t advance = 1000) { return io(PPWDATA, &v, advance); }
    long control(uint8_t v, int64_t advance = 1000) { return io(PPWCONTROL, &v, advance); }
};

TEST_F(Device, PpdevRequestsNeedAClaimAndUnknownOnesFail)
{
    parport(8);
    uint8_t v = 0;
    EXPECT_EQ(io(PPWDATA, &v), -EINVAL);
    EXPECT_EQ(io(PPRELEASE, nullptr), -EINVAL);
    EXPECT_EQ(io(PPCLAIM, nullptr), 0);
    EXPECT_EQ(io(PPCLAIM, nullptr), -EINVAL);
    EXPECT_EQ(io(PPSETMODE, &v), -EINVAL);
    EXPECT_EQ(dev_write(&d, t, "x", 1), -EINVAL);
    EXPECT_EQ(io(PPRCONTROL, &v), 0);
    EXPECT_EQ(v, 0x0C);
    EXPECT_EQ(io(PPRELEASE, nullptr), 0);
}

// STROBE, AUTOFD and SLCTIN are inverted by the port: register bit 0 clear
// means the STROBE pin (E here) is high.
TEST_F(Device, ControlRegisterInversionDrivesTheEnable)
{
    parport(8);
    io(PPCLAIM, nullptr);
    EXPECT_TRUE(pp_signal(&d.pp, SIG_E1));  // 0x0C after the claim: STROBE high
    control(0x03);                          // STROBE and AUTOFD low
    EXPECT_FALSE(pp_signal(&d.pp, SIG_E1));
    EXPECT_FALSE(pp_signal(&d.pp, SIG_RS));
    ppdev_frob_struct f = {.mask = 0x01, .val = 0x00};
    io(PPFCONTROL, &f);
    EXPECT_TRUE(pp_signal(&d.pp, SIG_E1));
    EXPECT_EQ(violations, std::vector<std::string>{});
}

TEST_F(Device, ShortEnablePulseAndMissingSetupAreViolations)
{
    parport(8);
    io(PPCLAIM, nullptr);
    control(0x03);  // E low, RS low
    data(0x38, 5000000);
    control(0x02, 1000);  // E high
    control(0x03, 100);   // 100 ns later low: too short
    EXPECT_EQ(violations, std::vector<std::string>{"pulse_width"});
    violations.clear();
    control(0x00, 100000);  // RS and E rise together
    control(0x01, 1000);
    EXPECT_EQ(violations, std::vector<std::string>{"address_setup"});
}

TEST_F(Device, FourBitReadWhileThePortDrivesIsAConflict)
{
    parport(4);
    io(PPCLAIM, nullptr);
    data(0x20, 20000000);  // RW high
    data(0x60);            // E high while the port still drives the data lines
    EXPECT_EQ(violations, std::vector<std::string>{"direction"});
}

TEST_F(Device, LcmKeypadOnTheStatusLines)
{
    parport(8, true);
    io(PPCLAIM, nullptr);
    uint8_t status;
    io(PPRSTATUS, &status);
    EXPECT_EQ(status & 0x68, 0x00);
    struct Case {
        int key;
        bool pressed;
        uint8_t bits;
    } cases[] = {{1, true, 0x48}, {1, false, 0x08}, {2, true, 0x60}, {3, true, 0x68}, {0, false, 0x00}};
    for (const Case &k : cases) {
        pp_key(&d.pp, t, k.key, k.pressed);
        io(PPRSTATUS, &status);
        EXPECT_EQ(status & 0x68, k.bits) << k.key << k.pressed;
    }
}

TEST_F(Device, I2cDevRequests)
{
    i2c();
    EXPECT_EQ(dev_write(&d, t, "\x10", 1), -ENXIO);  // no slave selected yet
    EXPECT_EQ(io(I2C_SLAVE, reinterpret_cast<void *>(0x80)), -EINVAL);
    EXPECT_EQ(io(I2C_SLAVE, reinterpret_cast<void *>(0x26)), 0);
    EXPECT_EQ(dev_write(&d, t, "\x10", 1), -ENXIO);  // nobody answers there
    EXPECT_EQ(io(I2C_SLAVE, reinterpret_cast<void *>(0x27)), 0);
    EXPECT_EQ(dev_write(&d, t, "\x10", 1), 1);
    EXPECT_EQ(io(0x0799, nullptr), -ENOTTY);
    i2c_smbus_data block{};
    block.block[0] = 40;
    i2c_smbus_ioctl_data s = {
        .read_write = I2C_SMBUS_WRITE, .command = 0, .size = I2C_SMBUS_BLOCK_DATA, .data = &block};
    EXPECT_EQ(io(I2C_SMBUS, &s), -EINVAL);
}

// Command byte, count byte, then the data bytes: each becomes the output
// state in turn, so a nibble sent as {n, n|E, n} latches on the last byte.
// The count byte (2) passes over the outputs too: it drops RS, which then
// rises together with E, so every data nibble misses the RS set-up time.
TEST_F(Device, SmbusBlockWriteBytesBecomeOutputsInTurn)
{
    i2c();
    io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
    auto nibble = [&](uint8_t n) {
        i2c_smbus_data block{};
        block.block[0] = 2;
        block.block[1] = n | 0x40;
        block.block[2] = n;
        i2c_smbus_ioctl_data s = {
            .read_write = I2C_SMBUS_WRITE, .command = n, .size = I2C_SMBUS_BLOCK_DATA, .data = &block};
        EXPECT_EQ(io(I2C_SMBUS, &s, 5000000), 0);
    };
    for (uint8_t n : {0x3, 0x3, 0x3, 0x2, 0x2, 0x8, 0x0, 0xC, 0x0, 0x1}) nibble(n);
    nibble(0x10 | 0x4);
    nibble(0x10 | 0x8);
    EXPECT_EQ(d.board.ctrl[0].ddram[0], 'H');
    EXPECT_FALSE(d.board.ctrl[0].eight_bit);
    EXPECT_EQ(violations, (std::vector<std::string>{"address_setup", "address_setup"}));
    EXPECT_GT(d.wire_time, 0);
}

TEST_F(Device, VanishesAfterTheConfiguredTransfers)
{
    i2c();
    d.faults.vanish_after = 2;
    d.faults.vanish_errno = EIO;
    io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
    EXPECT_EQ(dev_write(&d, t, "\x01", 1), 1);
    EXPECT_EQ(dev_write(&d, t, "\x02", 1), 1);
    EXPECT_EQ(dev_write(&d, t, "\x03", 1), -EIO);
    EXPECT_TRUE(dev_vanished(&d, t));
    EXPECT_EQ(dev_write(&d, t, "\x04", 1), -EIO);
}

// ---------------------------------------------------------------- MCP23008

// After power-on every pin is an input: the module sees no enable pulse
// whatever the latch holds, and the backlight stays dark.
TEST_F(Device, Mcp23008PinsAreInputsUntilIodirSaysOtherwise)
{
    i2c(SIM_MCP23008);
    io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
    uint8_t v = 0;
    ASSERT_EQ(read_register(MCP_IODIR, &v), 0);
    EXPECT_EQ(v, 0xFF);
    EXPECT_EQ(dev_write(&d, t, "\x0A\xC0", 2), 2);  // OLAT: E and backlight high
    EXPECT_FALSE(d.board.pins.e[0]);
    EXPECT_FALSE(d.board.pins.backlight);
    EXPECT_EQ(dev_write(&d, t, "\x00\x00", 2), 2);  // IODIR: all outputs
    EXPECT_TRUE(d.board.pins.backlight);
    EXPECT_TRUE(d.board.pins.e[0]);
    ASSERT_EQ(read_register(MCP_GPIO, &v), 0);
    EXPECT_EQ(v, 0xC0);
    // Past OLAT the pointer wraps to IODIR: pins 0..6 inputs again.
    EXPECT_EQ(dev_write(&d, t, "\x0A\x00\x7F", 3), 3);
    ASSERT_EQ(read_register(MCP_IODIR, &v), 0);
    EXPECT_EQ(v, 0x7F);
}

// Sequential mode fills IODIR, IPOL, ... in turn; with IOCON.SEQOP each
// byte lands in the latch again, so one write carries a whole nibble.
TEST_F(Device, Mcp23008RegisterPointerAdvancesUnlessSeqop)
{
    i2c(SIM_MCP23008);
    io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
    EXPECT_EQ(dev_write(&d, t, "\x00\x00\x0F\x33", 4), 4);
    EXPECT_EQ(d.exp.reg[MCP_IODIR], 0x00);
    EXPECT_EQ(d.exp.reg[MCP_IPOL], 0x0F);
    EXPECT_EQ(d.exp.reg[MCP_GPINTEN], 0x33);
    EXPECT_EQ(dev_write(&d, t, "\x05\x20", 2), 2);  // IOCON.SEQOP
    const uint8_t nibble[] = {MCP_OLAT, 0x03, 0x43, 0x03};
    EXPECT_EQ(dev_write(&d, t, nibble, 4), 4);
    EXPECT_EQ(d.exp.reg[MCP_OLAT], 0x03);
    EXPECT_EQ(d.exp.reg[MCP_IOCON], 0x20);       // untouched: the pointer stayed on OLAT
    EXPECT_EQ(d.board.ctrl[0].eight_bit, true);  // 0x3 in 8-bit mode: function set, still 8 bits
    EXPECT_GT(d.board.changes, 0);
}

// Reads through the expander: with the data pins as inputs and RW high
// while E is high, the controller's busy flag and address counter come back.
TEST_F(Device, ExpandersReadTheControllerThroughTheirPins)
{
    for (int kind : {SIM_PCF8574, SIM_MCP23008}) {
        i2c(kind);
        io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
        const bool mcp = kind == SIM_MCP23008;
        if (mcp) {
            EXPECT_EQ(dev_write(&d, t, "\x05\x20", 2), 2);
        }
        // All outputs low (MCP: IODIR 0x0F leaves data pins P0..P3 inputs).
        auto states = [&](std::vector<uint8_t> v) {
            if (mcp) v.insert(v.begin(), MCP_OLAT);
            t += 10000000;
            return dev_write(&d, t, v.data(), v.size());
        };
        if (mcp) {
            EXPECT_EQ(dev_write(&d, t, "\x00\x00", 2), 2);
        }
        const uint8_t dbs = mcp ? 0x00 : 0x0F;  // PCF8574: a 1 lets the module pull low
        for (uint8_t n : {0x3, 0x3, 0x3, 0x2, 0x2, 0x8}) states({n, uint8_t(n | 0x40), n});
        for (uint8_t n : {0x8, 0x5}) states({n, uint8_t(n | 0x40), n});  // DDRAM address 0x05
        if (mcp) {
            EXPECT_EQ(dev_write(&d, t, "\x00\x0F", 2), 2);
        }
        states({uint8_t(0x20 | dbs), uint8_t(0x60 | dbs)});  // RW, E high
        uint8_t high = 0, low = 0;
        if (mcp) {
            ASSERT_EQ(read_register(MCP_GPIO, &high), 0);
        } else {
            ASSERT_EQ(dev_read(&d, t, &high, 1), 1);
        }
        states({uint8_t(0x20 | dbs), uint8_t(0x60 | dbs)});
        if (mcp) {
            ASSERT_EQ(read_register(MCP_GPIO, &low), 0);
        } else {
            ASSERT_EQ(dev_read(&d, t, &low, 1), 1);
        }
        states({uint8_t(0x20 | dbs)});
        EXPECT_EQ(high & 0x0F, 0x0) << kind;  // busy clear, AC6..4 = 0
        EXPECT_EQ(low & 0x0F, 0x5) << kind;   // AC3..0
    }
}

// An undriven backlight pin reads what its transistor's base does to it.
TEST_F(Device, BacklightBaseShowsOnItsPin)
{
    for (bool low : {false, true}) {
        i2c(SIM_PCF8574, low);
        io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
        uint8_t pins = 0;
        ASSERT_EQ(dev_read(&d, t, &pins, 1), 1);
        EXPECT_EQ((pins & 0x80) != 0, low);
        i2c(SIM_MCP23008, low);
        io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
        ASSERT_EQ(read_register(MCP_GPIO, &pins), 0);
        EXPECT_EQ((pins & 0x80) != 0, low);
    }
}

// Nobody answers an address that has no expander; one more expander
// answers its own, with nothing wired.
TEST_F(Device, MoreExpandersOnTheBus)
{
    i2c();
    EXPECT_TRUE(dev_add_expanders(&d, "0x20,0x3f:MCP23008"));
    EXPECT_FALSE(dev_add_expanders(&d, "0x27"));  // taken by the board
    EXPECT_FALSE(dev_add_expanders(&d, "0x21:PCA9555"));
    for (long address : {0x20L, 0x3FL, 0x27L}) {
        io(I2C_SLAVE, reinterpret_cast<void *>(address));
        i2c_smbus_ioctl_data quick = {
            .read_write = I2C_SMBUS_WRITE, .command = 0, .size = I2C_SMBUS_QUICK, .data = nullptr};
        EXPECT_EQ(io(I2C_SMBUS, &quick), 0) << address;
    }
    io(I2C_SLAVE, reinterpret_cast<void *>(0x3F));
    uint8_t v = 0;
    ASSERT_EQ(read_register(MCP_IODIR, &v), 0);
    EXPECT_EQ(v, 0xFF);
    io(I2C_SLAVE, reinterpret_cast<void *>(0x38));
    EXPECT_EQ(dev_write(&d, t, "\x10", 1), -ENXIO);
}

// A BH1750 in the dark: each read transfer starts again with the data
// register's two bytes (0), then the released bus; a quick write is no
// opcode, a written byte is one, and the expander beside it is untouched.
TEST_F(Device, LightSensorReadsItsRegisterAndCountsOpcodes)
{
    i2c();
    ASSERT_TRUE(dev_add_expanders(&d, "0x23:BH1750,0x3f"));
    EXPECT_FALSE(dev_add_expanders(&d, "0x23"));  // taken by the sensor
    const SIM_LIGHT_SENSOR &sensor = d.others[0].sensor;
    io(I2C_SLAVE, reinterpret_cast<void *>(0x23));
    i2c_smbus_ioctl_data quick = {
        .read_write = I2C_SMBUS_WRITE, .command = 0, .size = I2C_SMBUS_QUICK, .data = nullptr};
    EXPECT_EQ(io(I2C_SMBUS, &quick), 0);
    EXPECT_EQ(sensor.opcodes, 0);
    for (int round = 0; round < 2; round++) {
        uint8_t bytes[5] = {0x55, 0x55, 0x55, 0x55, 0x55};
        ASSERT_EQ(dev_read(&d, t, bytes, sizeof bytes), 5);
        const uint8_t expected[5] = {0x00, 0x00, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0) << round;
    }
    EXPECT_EQ(dev_write(&d, t, "\x01", 1), 1);  // power on
    EXPECT_EQ(sensor.opcodes, 1);
    io(I2C_SLAVE, reinterpret_cast<void *>(0x3F));
    uint8_t pins = 0;
    ASSERT_EQ(dev_read(&d, t, &pins, 1), 1);
    EXPECT_EQ(pins, 0xFF);  // the PCF8574's outputs as they came up
}

}  // namespace

// ---------------------------------------------------------------- faults

class DeviceFault : public Device {
protected:
    // One 4-bit nibble as the PCF8574 wiring of i2c() carries it: three
    // output states, E high in the middle.
    long nibble(uint8_t n, bool rs = false)
    {
        const uint8_t lines = uint8_t((n & 0x0F) | (rs ? 0x10 : 0));
        const uint8_t states[3] = {lines, uint8_t(lines | 0x40), lines};
        t += 5000000;  // past any execution time
        return dev_write(&d, t, states, 3);
    }
    // Reset to 4 bits, two lines, display on.
    void initialise()
    {
        for (uint8_t n : {0x3, 0x3, 0x3, 0x2, 0x2, 0x8, 0x0, 0xC}) ASSERT_EQ(nibble(n), 3);
    }
    std::vector<std::string> faults_logged;
};

std::vector<std::string> *fault_sink = nullptr;

void collect_faults(const SIM_EVENT &e)
{
    if (fault_sink && std::string(e.type) == "fault") fault_sink->push_back(std::string(e.kind) + " " + e.text);
}

// The descriptor open when the node went fails until it is closed, the
// node cannot be opened while gone, and once back a fresh open works.
TEST_F(DeviceFault, VanishedDeviceReturnsAfterItsTimeToAFreshDescriptor)
{
    i2c();
    fault_sink = &faults_logged;
    sim_event_set_sink(collect_faults);
    d.faults.vanish_after = 1;
    d.faults.return_ms = 50;
    io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
    EXPECT_EQ(dev_write(&d, t, "\x01", 1), 1);
    EXPECT_EQ(dev_write(&d, t, "\x02", 1), -ENODEV);
    const int64_t gone = t;
    EXPECT_EQ(dev_open(&d, gone + 49000000), -ENOENT);
    EXPECT_EQ(dev_write(&d, gone + 60000000, "\x03", 1), -ENODEV) << "a stale descriptor never recovers";
    EXPECT_EQ(io(I2C_SLAVE, reinterpret_cast<void *>(0x27)), -ENODEV);
    EXPECT_EQ(dev_open(&d, gone + 60000000), 0);
    dev_close(&d);
    io(I2C_SLAVE, reinterpret_cast<void *>(0x27), 60000000);
    EXPECT_EQ(dev_write(&d, t, "\x04", 1), 1);
    EXPECT_EQ(faults_logged, (std::vector<std::string>{"vanish device gone after 1 transfers: No such device",
                                                       "return device back after 60 ms"}));
    fault_sink = nullptr;
}

// The same descriptor goes on working once the expander answers again.
TEST_F(DeviceFault, ExpanderStopsAcknowledgingForAWhile)
{
    for (int err : {ENXIO, EREMOTEIO}) {
        i2c();
        d.faults.no_ack_after = 2;
        d.faults.no_ack_ms = 30;
        d.faults.no_ack_errno = err;
        io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
        EXPECT_EQ(dev_write(&d, t, "\x01", 1), 1);
        EXPECT_EQ(dev_write(&d, t, "\x02", 1), 1);
        EXPECT_EQ(dev_write(&d, t, "\x03", 1), -err);
        EXPECT_EQ(dev_write(&d, t + 29000000, "\x04", 1), -err);
        EXPECT_EQ(d.exp.latch, 0x02) << "nothing reached the outputs meanwhile";
        EXPECT_EQ(dev_write(&d, t + 31000000, "\x05", 1), 1);
        EXPECT_EQ(d.exp.latch, 0x05);
    }
}

// A lost enable strobe leaves a 4-bit interface one nibble out of step:
// the next instruction's halves pair up wrongly.
TEST_F(DeviceFault, LostStrobePutsFourBitInterfaceOutOfStep)
{
    i2c();
    io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
    initialise();
    d.faults.lose_after = d.transfers;
    nibble(0xC);  // set DDRAM address 0x40: high half lost
    nibble(0x0);
    EXPECT_TRUE(d.board.ctrl[0].low_half) << "the controller waits for a second half";
    nibble(0x4, true);  // 'A' pairs up as instruction 0x04 and a stray half
    nibble(0x1, true);
    EXPECT_NE(d.board.ctrl[0].ddram[0x40], 'A');
    EXPECT_NE(d.board.ctrl[0].ddram[0x00], 'A');
}

// After a brown-out the module shows nothing, talks 8 bits and holds
// garbage, until the driver initialises it again.
TEST_F(DeviceFault, BrownOutLeavesGarbageIn8BitModeWithTheDisplayOff)
{
    i2c();
    io(I2C_SLAVE, reinterpret_cast<void *>(0x27));
    initialise();
    d.faults.power_after = d.transfers;
    EXPECT_EQ(dev_write(&d, t, "\x00", 1), 1);  // no strobe: the state as the dip left it
    const HD_CONTROLLER &c = d.board.ctrl[0];
    EXPECT_TRUE(c.eight_bit);
    EXPECT_FALSE(c.display_on);
    int spaces = 0;
    for (uint8_t b : c.ddram) spaces += b == ' ';
    EXPECT_LT(spaces, HD_DDRAM_SIZE / 4);
    int blank_cgram = 0;
    for (uint8_t b : c.cgram) blank_cgram += b == 0;
    EXPECT_LT(blank_cgram, HD_CGRAM_SIZE / 4);
    initialise();  // the reset by instruction still works
    EXPECT_FALSE(c.eight_bit);
    EXPECT_TRUE(c.display_on);
}

// Each fault option reads its value back as vitrelune-sim writes it.
TEST(SimFaultOptions, ValuesParseAndFormatBack)
{
    struct Case {
        const char *option, *value;
        bool valid;
        const char *formatted;  // null: the same as value
    } cases[] = {
        {"--vanish", "400", true, "400:ENODEV"},
        {"--vanish", "7:EIO", true, nullptr},
        {"--vanish", "7:EPERM", false, nullptr},
        {"--vanish", "-1", false, nullptr},
        {"--return", "1500", true, nullptr},
        {"--return", "15s", false, nullptr},
        {"--lose", "90", true, nullptr},
        {"--power-loss", "x", false, nullptr},
        {"--power-loss", "12", true, nullptr},
        {"--no-ack", "30:2000", true, "30:2000:ENXIO"},
        {"--no-ack", "30:2000:EREMOTEIO", true, nullptr},
        {"--no-ack", "30", false, nullptr},
    };
    for (const Case &c : cases) {
        const SIM_FAULT_OPTION *o = nullptr;
        for (int i = 0; i < Sim_Fault_Option_Count; i++)
            if (std::string(Sim_Fault_Options[i].option) == c.option) o = &Sim_Fault_Options[i];
        ASSERT_NE(o, nullptr) << c.option;
        SIM_FAULTS f;
        EXPECT_EQ(o->parse(c.value, &f), c.valid) << c.option << " " << c.value;
        if (c.valid) {
            EXPECT_EQ(o->format(f), c.formatted ? c.formatted : c.value) << c.option;
        }
    }
    SIM_FAULTS none;
    EXPECT_TRUE(sim_fault_args(none).empty());
}
