// OLED modules behind the emulated device nodes, wired from a display
// section as the daemon reads it: on I2C the control bytes that tell
// commands from data, on SPI the spidev requests as the kernel documents
// them, with D/C and RESET as lines of the GPIO chip beside the bus.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_event.h"
#include "sim/sim_wiring.h"

namespace {

struct SEEN {
    std::string type, kind, text;
    int64_t t;
};
std::vector<SEEN> events;

void collect(const SIM_EVENT &e)
{
    events.push_back({e.type, e.kind, e.text, e.t_ns});
}

std::vector<std::string> violations()
{
    std::vector<std::string> out;
    for (const SEEN &e : events)
        if (e.type == "violation") out.push_back(e.kind);
    return out;
}

// The display section's keys, loaded as the emulator loads them; 0 or -1.
int load(const std::string &keys, SIM_WIRING *w)
{
    char dir[] = "/tmp/vitrelune-oled-bus-XXXXXX";
    if (!mkdtemp(dir)) return -1;
    const std::string path = std::string(dir) + "/oled.conf";
    FILE *f = fopen(path.c_str(), "w");
    if (!f) return -1;
    fprintf(f, "Display OLED {\n    Driver 'OLED'\n%s}\nDisplay 'OLED'\n", keys.c_str());
    fclose(f);
    chmod(path.c_str(), 0600);  // the configuration store refuses a file others may read
    const int r = sim_wiring_load(path.c_str(), "OLED", w);
    unlink(path.c_str());
    rmdir(dir);
    return r;
}

class OledBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        events.clear();
        sim_event_reset();
        sim_event_set_sink(collect);
    }
    void TearDown() override { sim_event_reset(); }

    void wire(const std::string &keys)
    {
        SIM_WIRING w;
        ASSERT_EQ(load(keys, &w), 0) << keys;
        dev_init(&d, w, t);
        events.clear();
    }
    // ---- I2C
    long i2c_write(const std::vector<uint8_t> &bytes) { return dev_write(&d, t += 100000, bytes.data(), bytes.size()); }
    // ---- the GPIO chip beside an SPI bus: offsets as outputs, all low
    long request(std::vector<unsigned> offsets)
    {
        gpio_v2_line_request r = {};
        for (size_t i = 0; i < offsets.size(); i++) r.offsets[i] = offsets[i];
        r.num_lines = unsigned(offsets.size());
        snprintf(r.consumer, sizeof r.consumer, "test");
        r.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
        return dev_chip_ioctl(&d, t += 1000, GPIO_V2_GET_LINE_IOCTL, &r);
    }
    long set(int id, uint64_t mask, uint64_t bits)
    {
        gpio_v2_line_values v = {.bits = bits, .mask = mask};
        return dev_gpio_request_ioctl(&d, t += 20000, id, GPIO_V2_LINE_SET_VALUES_IOCTL, &v);
    }
    // ---- spidev
    long spi(unsigned long request, void *arg) { return dev_ioctl(&d, t += 1000, request, arg); }
    long message(const std::vector<std::vector<uint8_t>> &transfers, uint32_t speed_hz = 0)
    {
        std::vector<spi_ioc_transfer> x(transfers.size());
        for (size_t i = 0; i < transfers.size(); i++) {
            x[i] = {};
            x[i].tx_buf = uintptr_t(transfers[i].data());
            x[i].len = uint32_t(transfers[i].size());
            x[i].speed_hz = speed_hz;
        }
        return message_raw(x);
    }
    // SPI_IOC_MESSAGE(n) with n known only now: the size field carries it.
    long message_raw(std::vector<spi_ioc_transfer> &x)
    {
        const unsigned long request = _IOC(_IOC_WRITE, SPI_IOC_MAGIC, 0, x.size() * sizeof(spi_ioc_transfer));
        return dev_ioctl(&d, t += 100000, request, x.data());
    }
    SIM_DEVICE d;
    int64_t t = 1000000000;
};

// ---------------------------------------------------------------- wiring

TEST(OledWiring, KeysTheEmulatorRefuses)
{
    sim_event_reset();
    const char *const wrong[] = {
        "    Size '128x48'\n",
        "    Model 'SH1106'\n    Size '128x32'\n",
        "    Model 'SSD1327'\n",
        "    Device 0x3e\n",
        "    Bus 'parport'\n",
        "    Size '128x64'\n    Offset 1\n",  // no spare column on a 128-wide SSD1306
    };
    SIM_WIRING w;
    for (const char *keys : wrong) EXPECT_EQ(load(keys, &w), -1) << keys;
    ASSERT_EQ(load("    Model 'SH1106'\n    Offset 4\n", &w), 0);
    EXPECT_EQ(w.oled.column_offset, 4);
    ASSERT_EQ(load("    Bus 'spi'\n    Wire.DC 'GPIO5'\n    Wire.RESET 'GPIO6'\n", &w), 0);
    EXPECT_EQ(w.bus, SIM_BUS_SPI);
    EXPECT_EQ(w.port, "/dev/spidev0.0");
    EXPECT_EQ(w.chip, "/dev/gpiochip0");
    EXPECT_EQ(w.gpio_dc, 5);
    EXPECT_EQ(w.gpio_reset, 6);
}

// ---------------------------------------------------------------- I2C

// Co set: one byte, then another control byte; Co clear: the rest of the
// transfer is of the kind D/C# says. Each RAM byte is logged with its
// page and column, so a test can count what was sent.
TEST_F(OledBus, I2cControlBytesTellCommandsFromData)
{
    wire("    Device 0x3d\n");
    EXPECT_EQ(dev_ioctl(&d, t, I2C_SLAVE, reinterpret_cast<void *>(0x3C)), 0);
    EXPECT_EQ(i2c_write({0x00, 0xAE}), -ENXIO);  // SA0 high: 0x3d only
    EXPECT_EQ(dev_ioctl(&d, t, I2C_SLAVE, reinterpret_cast<void *>(0x3D)), 0);
    EXPECT_EQ(i2c_write({0x80, 0xB2, 0x80, 0x04, 0x00, 0x11}), 6);
    EXPECT_EQ(i2c_write({0x40, 0xA5, 0x5A}), 3);
    EXPECT_EQ(i2c_write({0xC0, 0x77, 0x00, 0x20, 0x00}), 5);  // one data byte, then commands
    EXPECT_EQ(d.oled.ram[2][0x14], 0xA5);
    EXPECT_EQ(d.oled.ram[2][0x15], 0x5A);
    EXPECT_EQ(d.oled.ram[2][0x16], 0x77);
    EXPECT_EQ(d.oled.mode, OLED_HORIZONTAL);
    std::vector<std::string> written;
    for (const SEEN &e : events)
        if (e.type == "data") written.push_back(e.text);
    EXPECT_EQ(written, (std::vector<std::string>{"page 2 column 20", "page 2 column 21", "page 2 column 22"}));
    EXPECT_TRUE(violations().empty());
    EXPECT_EQ(i2c_write({0x01, 0xAE}), 2);
    EXPECT_EQ(violations(), std::vector<std::string>{"control"});
}

// A read returns the status byte: D6 set while the display is off.
TEST_F(OledBus, I2cReadsTheStatus)
{
    wire("");
    EXPECT_EQ(dev_ioctl(&d, t, I2C_SLAVE, reinterpret_cast<void *>(0x3C)), 0);
    uint8_t status[4];
    EXPECT_EQ(dev_read(&d, t += 1000, status, sizeof status), long(sizeof status));
    for (uint8_t s : status) EXPECT_EQ(s & 0x40, 0x40);
    EXPECT_EQ(i2c_write({0x00, 0x8D, 0x14, 0xAF}), 4);
    EXPECT_EQ(dev_read(&d, t += 1000, status, 1), 1);
    EXPECT_EQ(status[0] & 0x40, 0);
}

// ---------------------------------------------------------------- SPI

const char *const SPI_KEYS = "    Bus 'spi'\n    Wire.DC 'GPIO24'\n    Wire.RESET 'GPIO25'\n";
constexpr uint64_t DC = 1, RESET = 2;  // bits of the request for lines 24 and 25

TEST_F(OledBus, SpidevRequestsSetAndReadBack)
{
    wire(SPI_KEYS);
    uint8_t mode = SPI_MODE_3, bits = 9;
    uint32_t hz = 8000000, back = 0;
    EXPECT_EQ(spi(SPI_IOC_WR_MODE, &mode), 0);
    mode = 0;
    EXPECT_EQ(spi(SPI_IOC_RD_MODE, &mode), 0);
    EXPECT_EQ(mode, SPI_MODE_3);
    mode = SPI_LSB_FIRST;  // the controller shifts most significant bit first only
    EXPECT_EQ(spi(SPI_IOC_WR_MODE, &mode), -EINVAL);
    EXPECT_EQ(spi(SPI_IOC_WR_BITS_PER_WORD, &bits), -EINVAL);
    bits = 0;
    EXPECT_EQ(spi(SPI_IOC_RD_BITS_PER_WORD, &bits), 0);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(spi(SPI_IOC_WR_MAX_SPEED_HZ, &hz), 0);
    EXPECT_EQ(spi(SPI_IOC_RD_MAX_SPEED_HZ, &back), 0);
    EXPECT_EQ(back, hz);
    EXPECT_EQ(spi(_IOR('x', 1, int), &back), -ENOTTY);
    // Zero transfers are no error; a size that is no whole number of them is.
    std::vector<spi_ioc_transfer> none;
    EXPECT_EQ(message_raw(none), 0);
    spi_ioc_transfer one{};
    EXPECT_EQ(dev_ioctl(&d, t, _IOW(SPI_IOC_MAGIC, 0, char[sizeof one - 1]), &one), -EINVAL);
    // More than the module's buffer in one message.
    std::vector<uint8_t> big(SPIDEV_BUFSIZ / 2 + 1);
    EXPECT_EQ(message({big, big}), -EMSGSIZE);
}

// The module takes each byte as a command or as data by its D/C line, held
// in reset until the host pulses RESET; a message's transfers go out in turn.
TEST_F(OledBus, DcLineTellsCommandsFromDataAndResetMustBePulsed)
{
    wire(SPI_KEYS);
    const long id = request({24, 25});
    ASSERT_GT(id, 0);
    EXPECT_EQ(message({{0xAE}}, 8000000), 1);
    EXPECT_EQ(violations(), std::vector<std::string>{"reset"});  // RESET low from the request on
    ASSERT_EQ(set(int(id), RESET, RESET), 0);                    // released after a low of 20 us
    events.clear();
    EXPECT_EQ(message({{0x20, 0x00, 0x21, 0x04, 0x05}, {0x22, 0x01, 0x01}}, 8000000), 8);
    ASSERT_EQ(set(int(id), DC | RESET, DC | RESET), 0);
    EXPECT_EQ(message({{0x11, 0x22, 0x33}}, 8000000), 3);
    EXPECT_EQ(d.oled.ram[1][4], 0x33);  // the window of two columns wrapped
    EXPECT_EQ(d.oled.ram[1][5], 0x22);
    EXPECT_TRUE(violations().empty());
}

// A message's transfers follow one another on the wire: each starts when
// the one before has been clocked out and its delay has passed.
TEST_F(OledBus, TransfersOfAMessageFollowOneAnother)
{
    wire(SPI_KEYS);
    const long id = request({24, 25});
    ASSERT_GT(id, 0);
    ASSERT_EQ(set(int(id), RESET, RESET), 0);
    const std::vector<uint8_t> first = {0xAE, 0xA1, 0xC8}, second = {0xAF};
    std::vector<spi_ioc_transfer> x(2);
    x[0] = {};
    x[0].tx_buf = uintptr_t(first.data());
    x[0].len = 3;
    x[0].speed_hz = 8000000;
    x[0].delay_usecs = 10;
    x[1] = {};
    x[1].tx_buf = uintptr_t(second.data());
    x[1].len = 1;
    events.clear();
    EXPECT_EQ(message_raw(x), 4);
    std::vector<int64_t> starts;
    for (const SEEN &e : events)
        if (e.type == "bus" && e.kind == "spi") starts.push_back(e.t);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1] - starts[0], 3 * 1000 + 10000);  // three bytes at 8 MHz, then 10 us
}

struct SPI_FAULT {
    const char *name;
    const char *model;
    uint8_t mode;
    uint32_t hz;
    bool release_dc;  // D/C left to float
    const char *violation;
    bool reaches;  // the byte still reaches the module
};

TEST_F(OledBus, WhatTheModuleCannotTake)
{
    const SPI_FAULT faults[] = {
        {"mode 1 samples on the wrong edge", "SSD1306", SPI_MODE_1, 8000000, false, "spi_mode", false},
        {"chip select active high", "SSD1306", SPI_CS_HIGH, 8000000, false, "spi_mode", false},
        {"faster than the SSD1306's clock", "SSD1306", SPI_MODE_0, 20000000, false, "spi_clock", true},
        {"faster than the SH1106's clock", "SH1106", SPI_MODE_0, 8000000, false, "spi_clock", true},
        {"D/C floating", "SSD1306", SPI_MODE_0, 8000000, true, "dc", true},
    };
    for (const SPI_FAULT &f : faults) {
        SCOPED_TRACE(f.name);
        wire(std::string(SPI_KEYS) + "    Model '" + f.model + "'\n");
        uint8_t mode = f.mode;
        ASSERT_EQ(spi(SPI_IOC_WR_MODE, &mode), 0);
        const long reset = request({25}), id = request({24});
        ASSERT_GT(reset, 0);
        ASSERT_GT(id, 0);
        ASSERT_EQ(set(int(reset), 1, 1), 0);
        if (f.release_dc) dev_gpio_release(&d, t += 1000, int(id));
        events.clear();
        EXPECT_EQ(message({{0x81, 0x42}}, f.hz), 2);
        EXPECT_EQ(violations(), std::vector<std::string>{f.violation});
        EXPECT_EQ(d.oled.contrast == 0x42, f.reaches);
        if (!f.release_dc) dev_gpio_release(&d, t += 1000, int(id));
        dev_gpio_release(&d, t += 1000, int(reset));
    }
}

}  // namespace
