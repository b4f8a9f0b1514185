// The GPIO chip layer against a fake kernel: chips found by path, label and
// name, Wire.* keys as numbers and line names, the line request and the
// reconfiguration exactly as the uAPI v2 structures carry them, and the
// messages of a missing chip, a refused open and a line someone holds.
#include "unit/drivers/hd44780/test_hd44780_fakes.h"

#include <linux/gpio.h>
#include <map>

#include "drivers/bus/drv_generic_gpiochip.h"

using namespace hd_fakes;

namespace {

struct FAKE_CHIP {
    const char *name, *label;
    unsigned lines;
};

// gpiochip0 and gpiochip2 exist; the wanted chip sits behind a gap.
const std::map<std::string, FAKE_CHIP> Chips = {
    {"/dev/gpiochip0", {"gpiochip0", "pinctrl-bcm2711", 58}},
    {"/dev/gpiochip2", {"gpiochip2", "pinctrl-rp1", 54}},
};

struct FakeKernel {
    std::map<int, std::string> open_fds;  // fd -> path
    int next_fd = 10;
    int open_errno = 0;  // for every open
    int held = -1;       // a line in use by "lcdproc"
    std::vector<std::string> opened;
    gpio_v2_line_request request = {};  // the last line request
    gpio_v2_line_config config = {};    // the last reconfiguration
    int request_fd = 99;
};
FakeKernel *kernel = nullptr;

const FAKE_CHIP *chip_of(int fd)
{
    auto it = kernel->open_fds.find(fd);
    return it == kernel->open_fds.end() ? nullptr : &Chips.at(it->second);
}

int gpio_open(const char *path, int)
{
    kernel->opened.push_back(path);
    if (kernel->open_errno) {
        errno = kernel->open_errno;
        return -1;
    }
    if (!Chips.count(path)) {
        errno = ENOENT;
        return -1;
    }
    kernel->open_fds[kernel->next_fd] = path;
    return kernel->next_fd++;
}

int gpio_ioctl(int fd, unsigned long request, void *arg)
{
    if (fd == kernel->request_fd) {
        if (request == GPIO_V2_LINE_SET_CONFIG_IOCTL) kernel->config = *static_cast<gpio_v2_line_config *>(arg);
        return 0;
    }
    const FAKE_CHIP *chip = chip_of(fd);
    if (!chip) {
        errno = EBADF;
        return -1;
    }
    if (request == GPIO_GET_CHIPINFO_IOCTL) {
        auto *info = static_cast<gpiochip_info *>(arg);
        *info = {};
        snprintf(info->name, sizeof(info->name), "%s", chip->name);
        snprintf(info->label, sizeof(info->label), "%s", chip->label);
        info->lines = chip->lines;
        return 0;
    }
    if (request == GPIO_V2_GET_LINEINFO_IOCTL) {
        auto *info = static_cast<gpio_v2_line_info *>(arg);
        const unsigned n = info->offset;
        snprintf(info->name, sizeof(info->name), "GPIO%u", n);
        if (int(n) == kernel->held) {
            info->flags = GPIO_V2_LINE_FLAG_USED;
            snprintf(info->consumer, sizeof(info->consumer), "lcdproc");
        }
        return 0;
    }
    if (request == GPIO_V2_GET_LINE_IOCTL) {
        auto *req = static_cast<gpio_v2_line_request *>(arg);
        for (unsigned i = 0; i < req->num_lines; i++)
            if (int(req->offsets[i]) == kernel->held) {
                errno = EBUSY;
                return -1;
            }
        kernel->request = *req;
        req->fd = kernel->request_fd;
        return 0;
    }
    errno = EINVAL;
    return -1;
}

int gpio_close(int fd)
{
    kernel->open_fds.erase(fd);
    return 0;
}

PORT_IO fake_kernel_io()
{
    PORT_IO io = fake_port_io;
    io.open = gpio_open;
    io.ioctl = gpio_ioctl;
    io.close = gpio_close;
    return io;
}

class Gpiochip : public HardwareTest {
protected:
    void SetUp() override
    {
        HardwareTest::SetUp();
        kernel = &fake;
        port_io_set_fake(&io);
    }
    void TearDown() override
    {
        drv_generic_gpiochip_close();
        kernel = nullptr;
        HardwareTest::TearDown();
    }
    // Configures Display:x from lines and opens its chip; 0 or -1.
    int open(const std::string &lines)
    {
        EXPECT_EQ(configure("Display x {\n" + lines + "}\n"), 0);
        log.clear();
        drv_generic_gpiochip_configure("Display:x", "HD44780", "Port", "/dev/gpiochip0");
        return drv_generic_gpiochip_open();
    }
    // The place a message about key of the test file carries.
    std::string at(const char *key, int line) const
    {
        return std::string(" (Display:x.") + key + ", " + source() + ":" + std::to_string(line) + ")";
    }
    FakeKernel fake;
    PORT_IO io = fake_kernel_io();
};

TEST_F(Gpiochip, ChipByPathLabelOrName)
{
    const struct {
        const char *port;
        const char *path;  // the chip opened and kept, or null
        std::string message;
    } cases[] = {
        {"", "/dev/gpiochip0", ""},
        {" Port '/dev/gpiochip2'\n", "/dev/gpiochip2", ""},
        {" Port 'pinctrl-rp1'\n", "/dev/gpiochip2", ""},
        {" Port 'gpiochip2'\n", "/dev/gpiochip2", ""},
        {" Port 'pinctrl-bcm2835'\n", nullptr,
         "HD44780: no GPIO chip is labelled 'pinctrl-bcm2835' (chips here: gpiochip0 'pinctrl-bcm2711', gpiochip2 "
         "'pinctrl-rp1')" +
             at("Port", 2)},
        {" Port '/dev/gpiochip4'\n", nullptr,
         "HD44780: cannot open GPIO chip /dev/gpiochip4: No such file or directory; ls /dev/gpiochip* lists the "
         "chips this kernel has" +
             at("Port", 2)},
    };
    for (const auto &c : cases) {
        fake.opened.clear();
        const int result = open(c.port);
        EXPECT_EQ(result, c.path ? 0 : -1) << c.port;
        if (c.path) {
            EXPECT_EQ(fake.open_fds.size(), 1u) << c.port;  // every other chip looked at is closed again
            EXPECT_EQ(fake.open_fds.begin()->second, c.path) << c.port;
        } else {
            EXPECT_TRUE(fake.open_fds.empty()) << c.port;
            EXPECT_TRUE(logged(c.message));
        }
        drv_generic_gpiochip_close();
        cfg_exit();
    }
}

TEST_F(Gpiochip, RefusedOpenSaysWhatToDo)
{
    fake.open_errno = EACCES;
    EXPECT_EQ(open(""), -1);
    EXPECT_TRUE(
        logged("HD44780: cannot open GPIO chip /dev/gpiochip0: Permission denied; /dev/gpiochip0 is "
               "root's alone: give it group 'gpio' (the udev rule installed with vitrelune does) and join "
               "that group, or run as root" +
               at("Port", 1)));
}

TEST_F(Gpiochip, WiringByNumberAndName)
{
    ASSERT_EQ(open(" Wire.RS 16\n Wire.ENABLE 'GPIO21'\n Wire.RW 'GND'\n Wire.BACKLIGHT '-GPIO18'\n"
                   " Wire.DB4 '-6'\n Wire.DB5 70\n Wire.DB6 'SPI_MOSI'\n Wire.DB7 -1\n"),
              0);
    const struct {
        const char *name;
        bool active_low_allowed;
        int wired;   // after configure: 0 ok, -1 error
        int offset;  // after resolve; GPIOCHIP_NOT_WIRED; -2: resolve refuses it
        bool active_low;
        std::string message;  // of the step that fails, else the wiring that -v shows
    } cases[] = {
        {"RS", false, 0, 16, false, "HD44780: wiring: [DISPLAY:RS]<==>[gpio:16]"},
        {"ENABLE", false, 0, 21, false, "HD44780: wiring: [DISPLAY:ENABLE]<==>[gpio:'GPIO21']"},
        {"RW", false, 0, GPIOCHIP_NOT_WIRED, false, "HD44780: wiring: [DISPLAY:RW]<==>[gpio:GND]"},
        // absent: its default, GND
        {"ENABLE2", false, 0, GPIOCHIP_NOT_WIRED, false, "HD44780: wiring: [DISPLAY:ENABLE2]<==>[gpio:GND]"},
        {"BACKLIGHT", true, 0, 18, true, "HD44780: wiring: [DISPLAY:BACKLIGHT]<==>[gpio:'GPIO18'] [inverted]"},
        {"DB4", false, -1, 0, false,
         "HD44780: '-6': only Wire.BACKLIGHT may be active-low (a leading '-')" + at("Wire.DB4", 6)},
        {"DB5", false, 0, -2, false,
         "HD44780: line 70 does not exist on /dev/gpiochip0 ('pinctrl-bcm2711' has lines 0..57)" + at("Wire.DB5", 7)},
        {"DB6", false, 0, -2, false,
         "HD44780: no line is named 'SPI_MOSI' on /dev/gpiochip0 ('pinctrl-bcm2711')" + at("Wire.DB6", 8)},
        // a number with a minus is the active-low form too
        {"DB7", true, 0, 1, true, "HD44780: wiring: [DISPLAY:DB7]<==>[gpio:1] [inverted]"},
    };
    for (const auto &c : cases) {
        log.clear();
        GPIOCHIP_LINE line;
        ASSERT_EQ(drv_generic_gpiochip_wire(c.name, "GND", c.active_low_allowed, &line), c.wired) << c.name;
        if (c.wired < 0 || c.offset != -2) {
            EXPECT_TRUE(logged(c.message)) << c.name;
            if (c.wired < 0) continue;
        }
        if (line.offset == GPIOCHIP_NOT_WIRED) {
            EXPECT_EQ(c.offset, GPIOCHIP_NOT_WIRED) << c.name;
            continue;
        }
        const int resolved = drv_generic_gpiochip_resolve(&line);
        if (c.offset == -2) {
            EXPECT_EQ(resolved, -1) << c.name;
            EXPECT_TRUE(logged(c.message)) << c.name;
            continue;
        }
        EXPECT_EQ(resolved, 0) << c.name;
        EXPECT_EQ(line.offset, c.offset) << c.name;
        EXPECT_EQ(line.active_low, c.active_low) << c.name;
    }
}

// One request for all lines: outputs, low, the active-low line flagged as
// such; a read turns the data lines to inputs and keeps the other outputs'
// levels, which a reconfiguration would otherwise set inactive.
TEST_F(Gpiochip, RequestAndTurnaroundFlags)
{
    ASSERT_EQ(open(""), 0);
    const GPIOCHIP_LINE lines[] = {
        {.name = "RS", .offset = 20, .line_name = "", .active_low = false},
        {.name = "ENABLE", .offset = 21, .line_name = "", .active_low = false},
        {.name = "BACKLIGHT", .offset = 18, .line_name = "", .active_low = true},
        {.name = "DB4", .offset = 6, .line_name = "", .active_low = false},
    };
    ASSERT_EQ(drv_generic_gpiochip_request(lines, 4, 0), 0);
    const gpio_v2_line_request &r = fake.request;
    EXPECT_EQ(r.num_lines, 4u);
    EXPECT_EQ(std::vector<unsigned>(r.offsets, r.offsets + 4), (std::vector<unsigned>{20, 21, 18, 6}));
    EXPECT_STREQ(r.consumer, "vitrelune");
    EXPECT_EQ(r.config.flags, uint64_t(GPIO_V2_LINE_FLAG_OUTPUT));
    ASSERT_EQ(r.config.num_attrs, 2u);
    EXPECT_EQ(r.config.attrs[0].attr.id, uint32_t(GPIO_V2_LINE_ATTR_ID_FLAGS));
    EXPECT_EQ(r.config.attrs[0].attr.flags, uint64_t(GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_ACTIVE_LOW));
    EXPECT_EQ(r.config.attrs[0].mask, 0x4u);
    EXPECT_EQ(r.config.attrs[1].attr.id, uint32_t(GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES));
    EXPECT_EQ(r.config.attrs[1].mask, 0xFu);
    EXPECT_EQ(r.config.attrs[1].attr.values, 0u);
    EXPECT_TRUE(fake.open_fds.empty());  // the chip is closed once the lines are granted

    drv_generic_gpiochip_direction(0x8, 0x4 | 0x1);  // DB4 in; backlight on, RS high
    const gpio_v2_line_config &c = fake.config;
    ASSERT_EQ(c.num_attrs, 3u);
    EXPECT_EQ(c.attrs[0].attr.flags, uint64_t(GPIO_V2_LINE_FLAG_INPUT));
    EXPECT_EQ(c.attrs[0].mask, 0x8u);
    EXPECT_EQ(c.attrs[1].attr.flags, uint64_t(GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_ACTIVE_LOW));
    EXPECT_EQ(c.attrs[2].mask, 0x7u);
    EXPECT_EQ(c.attrs[2].attr.values, 0x5u);
}

TEST_F(Gpiochip, HeldLineNamesItsKeyAndConsumer)
{
    fake.held = 21;
    ASSERT_EQ(configure("Display x {\n Wire.ENABLE 21\n}\n"), 0);
    drv_generic_gpiochip_configure("Display:x", "HD44780", "Port", "/dev/gpiochip0");
    ASSERT_EQ(drv_generic_gpiochip_open(), 0);
    log.clear();
    const GPIOCHIP_LINE lines[] = {
        {.name = "RS", .offset = 20, .line_name = "", .active_low = false},
        {.name = "ENABLE", .offset = 21, .line_name = "", .active_low = false},
    };
    EXPECT_EQ(drv_generic_gpiochip_request(lines, 2, 0), -1);
    EXPECT_EQ(log.joined(),
              "HD44780: line 21 ('GPIO21') of /dev/gpiochip0 is in use by 'lcdproc'" + at("Wire.ENABLE", 2) + "\n");
}

}  // namespace
