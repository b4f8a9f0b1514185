// The emulated GPIO chip as the uAPI v2 documentation describes it: chip and
// line information, line requests (refused for a held line, a duplicate or
// both directions), values only on outputs, a reconfiguration that sets
// outputs inactive unless told otherwise, active-low lines; and what the
// module behind it flags: RS and E changing at once, reading a data line
// the host still drives.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/gpio.h>
#include <string>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_event.h"
#include "sim_violations.h"

namespace {

class GpioChip : public ::testing::Test {
protected:
    void SetUp() override
    {
        watch_violations();
        SIM_WIRING w{};
        w.bus = SIM_BUS_GPIO;
        w.bits = 4;
        w.geometry.controllers = 1;
        w.geometry.cols[0] = 16;
        w.geometry.rows[0] = 2;
        for (int &l : w.gpio_line) l = -1;
        for (int &l : w.gpio_db) l = -1;
        w.gpio_line[SIG_RS] = 20;
        w.gpio_line[SIG_E1] = 21;
        w.gpio_line[SIG_BACKLIGHT] = 18;
        w.line[SIG_BACKLIGHT].inverted = true;
        const int db[4] = {6, 13, 19, 26};
        for (int i = 0; i < 4; i++) w.gpio_db[4 + i] = db[i];
        w.chip_name = "gpiochip0";
        w.chip_label = "pinctrl-rp1";
        dev_init(&d, w, 0);
    }
    void TearDown() override { sim_event_reset(); }

    // Requests offsets as outputs (inputs where the mask says so), values low.
    long request(std::vector<unsigned> offsets, uint64_t flags_override_mask = 0, uint64_t override_flags = 0)
    {
        gpio_v2_line_request r = {};
        for (size_t i = 0; i < offsets.size(); i++) r.offsets[i] = offsets[i];
        r.num_lines = unsigned(offsets.size());
        snprintf(r.consumer, sizeof(r.consumer), "test");
        r.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
        if (flags_override_mask) {
            r.config.num_attrs = 1;
            r.config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
            r.config.attrs[0].attr.flags = override_flags;
            r.config.attrs[0].mask = flags_override_mask;
        }
        return dev_ioctl(&d, t, GPIO_V2_GET_LINE_IOCTL, &r);
    }
    long set(int id, uint64_t mask, uint64_t bits)
    {
        gpio_v2_line_values v = {.bits = bits, .mask = mask};
        return dev_gpio_request_ioctl(&d, t += 1000, id, GPIO_V2_LINE_SET_VALUES_IOCTL, &v);
    }
    SIM_DEVICE d;
    int64_t t = 1000000000;
};

TEST_F(GpioChip, ChipAndLineInformation)
{
    gpiochip_info info = {};
    ASSERT_EQ(dev_ioctl(&d, t, GPIO_GET_CHIPINFO_IOCTL, &info), 0);
    EXPECT_STREQ(info.name, "gpiochip0");
    EXPECT_STREQ(info.label, "pinctrl-rp1");
    EXPECT_EQ(info.lines, unsigned(SIM_GPIO_LINES));
    gc_hold(&d.gpio, 21);
    gpio_v2_line_info li = {};
    li.offset = 21;
    ASSERT_EQ(dev_ioctl(&d, t, GPIO_V2_GET_LINEINFO_IOCTL, &li), 0);
    EXPECT_STREQ(li.name, "GPIO21");
    EXPECT_STREQ(li.consumer, "another-program");
    EXPECT_TRUE(li.flags & GPIO_V2_LINE_FLAG_USED);
    li = {};
    li.offset = SIM_GPIO_LINES;
    EXPECT_EQ(dev_ioctl(&d, t, GPIO_V2_GET_LINEINFO_IOCTL, &li), -EINVAL);
}

TEST_F(GpioChip, RequestRules)
{
    gc_hold(&d.gpio, 5);
    EXPECT_EQ(request({20, 5}), -EBUSY);   // held by another program
    EXPECT_EQ(request({20, 20}), -EBUSY);  // the same line twice
    EXPECT_EQ(request({20}, 1, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT), -EINVAL);
    EXPECT_EQ(request({20}, 1, GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_EDGE_RISING), -EINVAL);
    const long id = request({20, 21, 6}, 0x4, GPIO_V2_LINE_FLAG_INPUT);
    ASSERT_GE(id, 1);
    EXPECT_EQ(request({21}), -EBUSY);            // ours now
    EXPECT_EQ(set(int(id), 0x4, 0x4), -EPERM);   // an input takes no value
    EXPECT_EQ(set(int(id), 0x8, 0x8), -EINVAL);  // no fourth line in this request
    dev_gpio_release(&d, t, int(id));
    EXPECT_GE(request({21}), 1);  // free again
}

// RS and E rising in the same request leave no set-up time; E rising
// after its own request with the data already there is a clean write.
TEST_F(GpioChip, TheModuleJudgesEveryEdge)
{
    const long id = request({20, 21, 6, 13, 19, 26});
    ASSERT_GE(id, 1);
    t += 20000000;                         // well after power-up
    ASSERT_EQ(set(int(id), 0x3, 0x3), 0);  // RS and E at once
    ASSERT_EQ(set(int(id), 0x2, 0x0), 0);
    EXPECT_EQ(violations, std::vector<std::string>{"address_setup"});
    violations.clear();
    // Reading the data lines while they are still outputs.
    gpio_v2_line_values v = {.bits = 0, .mask = 0x3C};
    ASSERT_EQ(dev_gpio_request_ioctl(&d, t += 1000, int(id), GPIO_V2_LINE_GET_VALUES_IOCTL, &v), 0);
    EXPECT_EQ(violations, (std::vector<std::string>{"direction", "direction", "direction", "direction"}));
}

// A reconfiguration sets every output it names inactive unless a values
// attribute says otherwise; lines without a direction keep theirs.
TEST_F(GpioChip, ReconfigurationAndActiveLow)
{
    const long id = request({20, 18}, 0x2, GPIO_V2_LINE_FLAG_OUTPUT | GPIO_V2_LINE_FLAG_ACTIVE_LOW);
    ASSERT_GE(id, 1);
    EXPECT_TRUE(gc_signal(&d.gpio, SIG_BACKLIGHT) == false);  // logical 0 on an active-low line: high, dark
    ASSERT_EQ(set(int(id), 0x3, 0x3), 0);
    EXPECT_TRUE(gc_signal(&d.gpio, SIG_RS));
    EXPECT_TRUE(gc_signal(&d.gpio, SIG_BACKLIGHT));  // logical 1: the line low, lit
    gpio_v2_line_config c = {};
    c.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    c.num_attrs = 1;
    c.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_FLAGS;
    c.attrs[0].attr.flags = 0;  // no direction: the backlight line stays as it is
    c.attrs[0].mask = 0x2;
    ASSERT_EQ(dev_gpio_request_ioctl(&d, t += 1000, int(id), GPIO_V2_LINE_SET_CONFIG_IOCTL, &c), 0);
    EXPECT_FALSE(gc_signal(&d.gpio, SIG_RS));  // reconfigured without a value: inactive
    EXPECT_TRUE(gc_signal(&d.gpio, SIG_BACKLIGHT));
}

}  // namespace
