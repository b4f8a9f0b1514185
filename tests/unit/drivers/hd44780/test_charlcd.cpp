// The /dev/lcd driver against a recording fake of the device: the bytes of
// a change, of a user-defined character and of the backlight, exactly as the
// kernel's escape sequences spell them; and the messages of a device that is
// missing or already open.
#include "test_hd44780_fakes.h"

#include "drivers/hd44780/drv_charlcd.h"
#include "drivers/generic/drv_generic_text.h"

using namespace hd_fakes;

namespace {

int open_errno = 0;

int charlcd_open(const char *path, int flags)
{
    if (open_errno == 0) return fake_open(path, flags);
    errno = open_errno;
    return -1;
}

class Charlcd : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        io.open = charlcd_open;
        port_io_set_fake(&io);
        open_errno = 0;
    }
    void TearDown() override
    {
        if (running) drv_charlcd.quit(1);
        DriverTest::TearDown();
    }
    int start_charlcd(const std::string &lines)
    {
        EXPECT_EQ(configure("Display x {\n Driver 'charlcd'\n" + lines + "}\n"), 0);
        log.clear();
        const int result = drv_charlcd.init("Display:x", 1);
        running = result == 0;
        return result;
    }
    // Everything written since the last call, as one text.
    std::string written()
    {
        std::string text;
        for (const Access &a : hardware.accesses)
            if (a.op == "write") text.append(a.bytes.begin(), a.bytes.end());
        hardware.accesses.clear();
        return text;
    }
    PORT_IO io = fake_port_io;
    bool running = false;
};

TEST_F(Charlcd, ChangesCharactersAndBacklightAsEscapeSequences)
{
    ASSERT_EQ(start_charlcd(" Size '20x4'\n Backlight 1\n"), 0);
    EXPECT_EQ(hardware.opened, "/dev/lcd");
    EXPECT_EQ(written(), "\f\033[LD\033[Lc\033[Lb\033[L+");  // clear, display on, no cursor, no blink, lit
    drv_generic_text_real_write(2, 5, "abc", 3);
    EXPECT_EQ(written(), "\033[Lx5y2;abc");
    drv_generic_text_real_write(0, 18, "xyz", 3);  // cut at the last column
    EXPECT_EQ(written(), "\033[Lx18y0;xy");
    const unsigned char bell[8] = {0x04, 0x0E, 0x0E, 0x0E, 0x1F, 0x00, 0x04, 0xE0};
    drv_generic_text_real_defchar(3, bell);
    EXPECT_EQ(written(), "\033[LG3040e0e0e1f000400;");  // five dots a row
    EXPECT_EQ(eval("LCD::backlight(0)"), 0);
    EXPECT_EQ(written(), "\033[L-");
}

TEST_F(Charlcd, StartErrorsSayWhy)
{
    const struct {
        int err;
        std::string config;
        std::string message;
    } cases[] = {
        {EBUSY, " Size '16x2'\n",
         "charlcd: /dev/lcd is in use: the kernel lets one program at a time open it (another vitrelune, or a shell "
         "still writing to it?) (Display:x.Port, " +
             source() + ":1)"},
        {ENOENT, " Size '16x2'\n Port '/dev/lcd1'\n",
         "charlcd: /dev/lcd1 does not exist: the kernel's hd44780 driver is not loaded (on a Raspberry Pi: "
         "dtoverlay=hd44780-lcd in config.txt) (Display:x.Port, " +
             source() + ":4)"},
        {0, " Size '16x5'\n",
         "charlcd: bad Display:x.Size '16x5' from " + source() +
             ", should be columns x rows such as '20x4' (one controller: at most 40 columns, 4 rows and 80 "
             "characters) (Display:x.Size, " +
             source() + ":3)"},
        // Within the rows and the columns, but twice what the controller's memory holds.
        {0, " Size '40x4'\n",
         "charlcd: bad Display:x.Size '40x4' from " + source() +
             ", should be columns x rows such as '20x4' (one controller: at most 40 columns, 4 rows and 80 "
             "characters) (Display:x.Size, " +
             source() + ":3)"},
    };
    for (const auto &c : cases) {
        open_errno = c.err;
        EXPECT_EQ(start_charlcd(c.config), -1) << c.message;
        EXPECT_EQ(log.joined(), c.message + "\n");
        EXPECT_EQ(DROWS, 0);
        cfg_exit();
    }
}

}  // namespace
