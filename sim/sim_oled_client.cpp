// A small SSD1306/SH1106 client written straight from the datasheets,
// independent of the daemon's driver: it sets a module up by command and
// draws a test picture (a frame round the glass and a diagonal from the top
// left) through i2c-dev, or through spidev with D/C and RESET on GPIO chip
// lines. The emulator's end-to-end tests run it under the shim.
//   vitrelune-sim-oled-client i2c DEVICE ADDRESS MODEL WxH
//   vitrelune-sim-oled-client spi DEVICE CHIP DC RESET MODEL WxH
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint8_t CONTROL_COMMANDS = 0x00, CONTROL_DATA = 0x40;  // Co clear, D/C# low or high
constexpr uint32_t SSD1306_HZ = 8000000, SH1106_HZ = 4000000;    // within each one's serial clock
constexpr uint64_t DC_BIT = 1, RESET_BIT = 2;                    // of the line request: DC first, RESET second

int bus = -1;    // i2c-dev or spidev descriptor
int lines = -1;  // SPI: the line request's descriptor
bool on_spi = false;
bool sh1106 = false;
int width = 0, height = 0;

bool fail(const char *what)
{
    perror(what);
    return false;
}

void pause_us(long us)
{
    struct timespec ts = {.tv_sec = 0, .tv_nsec = us * 1000};
    nanosleep(&ts, nullptr);
}

bool set_lines(uint64_t bits)
{
    gpio_v2_line_values v = {.bits = bits, .mask = DC_BIT | RESET_BIT};
    return ioctl(lines, GPIO_V2_LINE_SET_VALUES_IOCTL, &v) == 0 || fail("GPIO_V2_LINE_SET_VALUES_IOCTL");
}

// Bytes of one kind: after a control byte on I2C, with D/C at its level on SPI.
bool send(bool data, const std::vector<uint8_t> &bytes)
{
    if (!on_spi) {
        std::vector<uint8_t> out = {data ? CONTROL_DATA : CONTROL_COMMANDS};
        out.insert(out.end(), bytes.begin(), bytes.end());
        return write(bus, out.data(), out.size()) == ssize_t(out.size()) || fail("write");
    }
    if (!set_lines(RESET_BIT | (data ? DC_BIT : 0))) return false;
    spi_ioc_transfer x = {};
    x.tx_buf = uintptr_t(bytes.data());
    x.len = uint32_t(bytes.size());
    x.speed_hz = sh1106 ? SH1106_HZ : SSD1306_HZ;
    x.bits_per_word = 8;
    return ioctl(bus, SPI_IOC_MESSAGE(1), &x) == int(bytes.size()) || fail("SPI_IOC_MESSAGE");
}

bool open_spi(const char *device, const char *chip, unsigned dc, unsigned reset)
{
    bus = open(device, O_RDWR | O_CLOEXEC);
    if (bus < 0) return fail(device);
    uint8_t mode = SPI_MODE_0, bits = 8;
    uint32_t hz = sh1106 ? SH1106_HZ : SSD1306_HZ;
    if (ioctl(bus, SPI_IOC_WR_MODE, &mode) < 0 || ioctl(bus, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0 ||
        ioctl(bus, SPI_IOC_WR_MAX_SPEED_HZ, &hz) < 0)
        return fail("spidev set-up");
    const int c = open(chip, O_RDWR | O_CLOEXEC);
    if (c < 0) return fail(chip);
    gpio_v2_line_request r = {};
    r.offsets[0] = dc;
    r.offsets[1] = reset;
    r.num_lines = 2;
    r.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    snprintf(r.consumer, sizeof r.consumer, "oled-client");
    if (ioctl(c, GPIO_V2_GET_LINE_IOCTL, &r) < 0) return fail("GPIO_V2_GET_LINE_IOCTL");
    close(c);
    lines = r.fd;
    // Both lines start low: RESET held; released after well over its shortest pulse.
    pause_us(1000);
    if (!set_lines(RESET_BIT)) return false;
    pause_us(1000);
    return true;
}

bool set_up()
{
    const uint8_t pins = height == 64 || height == 48 ? 0x12 : 0x02;
    std::vector<uint8_t> c = {0xAE, 0xD5, 0x80, 0xA8, uint8_t(height - 1), 0xD3, 0x00, 0x40};
    if (sh1106)
        c.insert(c.end(), {0xAD, 0x8B});
    else
        c.insert(c.end(), {0x8D, 0x14, 0x20, 0x00});
    c.insert(c.end(), {0xA1, 0xC8, 0xDA, pins, 0x81, 0xCF, 0xD9, 0xF1, 0xDB, 0x20, 0xA4, 0xA6});
    return send(false, c);
}

bool lit(int x, int y)
{
    return x == 0 || y == 0 || x == width - 1 || y == height - 1 || x == y;
}

std::vector<uint8_t> page_bytes(int page)
{
    std::vector<uint8_t> bytes(size_t(width), 0);
    for (int x = 0; x < width; x++)
        for (int bit = 0; bit < 8; bit++)
            if (lit(x, page * 8 + bit)) bytes[size_t(x)] |= uint8_t(1 << bit);
    return bytes;
}

// SSD1306: one window over the glass, filled in horizontal addressing.
// SH1106: page addressing only, each page from the glass's first column.
bool draw()
{
    const int first = sh1106 ? 2 : width == 64 ? 32 : 0, pages = height / 8;
    if (!sh1106) {
        if (!send(false, {0x21, uint8_t(first), uint8_t(first + width - 1), 0x22, 0x00, uint8_t(pages - 1)}))
            return false;
        std::vector<uint8_t> all;
        for (int p = 0; p < pages; p++) {
            const std::vector<uint8_t> b = page_bytes(p);
            all.insert(all.end(), b.begin(), b.end());
        }
        return send(true, all);
    }
    for (int p = 0; p < pages; p++)
        if (!send(false, {uint8_t(0xB0 | p), uint8_t(first & 0x0F), uint8_t(0x10 | (first >> 4))}) ||
            !send(true, page_bytes(p)))
            return false;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    on_spi = argc == 8 && strcmp(argv[1], "spi") == 0;
    const bool i2c = argc == 6 && strcmp(argv[1], "i2c") == 0;
    if (!on_spi && !i2c) {
        fputs(
            "usage: vitrelune-sim-oled-client i2c DEVICE ADDRESS MODEL WxH\n"
            "       vitrelune-sim-oled-client spi DEVICE CHIP DC RESET MODEL WxH\n",
            stderr);
        return 2;
    }
    sh1106 = strcmp(argv[argc - 2], "SH1106") == 0;
    if (sscanf(argv[argc - 1], "%dx%d", &width, &height) != 2) return 2;
    if (on_spi) {
        if (!open_spi(argv[2], argv[3], unsigned(atoi(argv[4])), unsigned(atoi(argv[5])))) return 1;
    } else {
        bus = open(argv[2], O_RDWR | O_CLOEXEC);
        if (bus < 0 || ioctl(bus, I2C_SLAVE, (void *)strtol(argv[3], nullptr, 0)) < 0) return fail(argv[2]), 1;
    }
    if (!set_up() || !draw() || !send(false, {0xAF})) return 1;
    return 0;
}
