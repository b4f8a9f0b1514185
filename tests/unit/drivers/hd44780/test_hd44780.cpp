#include "test_hd44780_fakes.h"

#include "drivers/generic/drv_generic_gpio.h"
#include "drivers/bus/drv_generic_parport.h"
#include "drivers/generic/drv_generic_text.h"
#include "drivers/drv_recovery.h"

using namespace hd_fakes;

namespace {

using Strings = std::vector<std::string>;

class HD44780 : public DriverTest {
protected:
    // The controller writes since the last mark, as "c80" (command) / "dA" (data)
    // with the enable mask when it is not controller 1 alone.
    Strings writes(const Decoder &d = {})
    {
        Strings out;
        const auto all = d.decode(hardware.accesses);
        for (size_t i = mark; i < all.size(); i++) {
            char text[16];
            if (all[i].rs)
                snprintf(text, sizeof(text), "d%c", all[i].value);
            else
                snprintf(text, sizeof(text), "c%02X", all[i].value);
            std::string s = text;
            if (all[i].enables != 1) s += "@" + std::to_string(all[i].enables);
            out.push_back(s);
        }
        return out;
    }
    void set_mark(const Decoder &d = {}) { mark = d.decode(hardware.accesses).size(); }
    size_t mark = 0;
};

const char *const Port = " Port '/dev/parport0'\n";

TEST_F(HD44780, ListsItsModels)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(drv_HD_list(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "generic Noritake Soekris HD66712 LCM-162 ");
}

TEST_F(HD44780, ConfigurationErrors)
{
    const struct {
        std::string lines;
        Strings errors;  // the level-0 lines, in order
    } cases[] = {
        {" Model\n", {"HD44780: empty 'Display:x.Model' entry from % (Display:x.Model, %:3)"}},
        {" Model 'Unknown'\n", {"HD44780: Display:x.Model 'Unknown' is unknown from % (Display:x.Model, %:3)"}},
        {" Model 'HD44780'\n", {"HD44780: Display:x.Model 'HD44780' is unknown from % (Display:x.Model, %:3)"}},
        {" Bus 'usb'\n",
         {"HD44780: bad Display:x.Bus 'usb' from %, should be 'parport' or 'i2c' or 'gpio' (Display:x.Bus, %:3)"}},
        {" Bus\n",
         {"HD44780: bad Display:x.Bus '' from %, should be 'parport' or 'i2c' or 'gpio' (Display:x.Bus, %:3)"}},
        {" Model 'LCM-162'\n Bus 'I2C'\n",
         {"HD44780: Model 'LCM-162' cannot be used on the I2C bus! (Display:x.Bus, %:4)"}},
        {" Model 'soekris'\n Bus 'i2c'\n",
         {"HD44780: Model 'Soekris' cannot be used on the i2c bus! (Display:x.Bus, %:4)"}},
        {" Controllers 5\n", {"bad 'Display:x.Controllers' value '5' in %, maximum is 4 (Display:x.Controllers, %:3)"}},
        {" Controllers 2\n Size1 '20x2'\n",
         {"HD44780: bad Display:x.Size* definition in %: (Display:x.Size1, %:4)",
          "HD44780: either you specify the size for *all* controllers or for none. (Display:x.Size1, %:4)"}},
        {" Size1 '20y2'\n",
         {"HD44780: bad Display:x.Size1 '20y2' from %, should be columns x rows in quotes such as '16x2' "
          "(Display:x.Size1, %:3)"}},
        {" Size '20x0'\n",
         {"HD44780: bad Display:x.Size '20x0' from %, should be columns x rows in quotes such as '16x2' "
          "(Display:x.Size, %:3)"}},
        {" Size 'big'\n",
         {"HD44780: bad Display:x.Size 'big' from %, should be columns x rows in quotes such as '16x2' "
          "(Display:x.Size, %:3)"}},
        {" Controllers 2\n Size '20x5'\n",
         {"HD44780: bad Display:x.Size definition in %: (Display:x.Size, %:4)",
          "HD44780: Size 20x5 should be 20x4: the rows must divide evenly among the 2 Controllers "
          "(Display:x.Controllers, %:3) (Display:x.Size, %:4)"}},
        {" Controllers 2\n Size1 '20x2'\n Size2 '16x2'\n Size '16x4'\n",
         {"HD44780: bad Display:x.Size definition in %: (Display:x.Size, %:6)",
          "HD44780: Size 16x4 should be 20x4 (Display:x.Size, %:6)"}},
        {" Size '20x4'\n GPOs 9\n", {"bad 'Display:x.GPOs' value '9' in %, maximum is 8 (Display:x.GPOs, %:4)"}},
        {" Size '20x4'\n Bits 6\n" + std::string(Port),
         {"HD44780: bad Display:x.Bits '6' from %, should be '4' or '8' (Display:x.Bits, %:4)",
          "HD44780: start display failed!"}},
        {" Size '20x4'\n Bits 9\n" + std::string(Port),
         {"bad 'Display:x.Bits' value '9' in %, maximum is 8 (Display:x.Bits, %:4)", "HD44780: start display failed!"}},
        {" Size '20x4'\n Bus 'i2c'\n Port '/dev/i2c-1'\n Device 39\n Bits 8\n",
         {"HD44780: bad Display:x.Bits '8' from %, should be '4' (Display:x.Bits, %:7)",
          "HD44780: start display failed!"}},
        {" Size '20x4'\n",
         {"HD44780: no 'Display:x.Port' entry from % (Display:x.Port, %:1)",
          "HD44780: could not initialize parallel port!", "HD44780: start display failed!"}},
        {" Size '20x4'\n Wire.RS 'PIN3'\n" + std::string(Port),
         {"HD44780: unknown signal <PIN3> for control line <RS> (Display:x.Wire.RS, %:4)",
          "HD44780: should be STROBE, AUTOFD, INIT, SLCTIN or GND (Display:x.Wire.RS, %:4)",
          "HD44780: start display failed!"}},
        {" Size '20x4'\n Bits 4\n Wire.RW 'STROBE'\n" + std::string(Port),
         {"HD44780: unknown signal <STROBE> for data line <RW> (Display:x.Wire.RW, %:5)",
          "HD44780: should be DB0..7 or GND (Display:x.Wire.RW, %:5)", "HD44780: start display failed!"}},
        {" Size '20x4'\n Wire.BACKLIGHT 'STROBE'\n" + std::string(Port),
         {"HD44780: Wire.BACKLIGHT and Wire.ENABLE are on the same port line, each signal needs its own "
          "(Display:x.Wire.BACKLIGHT, %:4)",
          "HD44780: start display failed!"}},
        {" Bits 4\n Size '20x4'\n Wire.ENABLE 'DB3'\n" + std::string(Port),
         {"HD44780: Wire.ENABLE is on one of DB0..DB3, which carry the data in 4-bit mode (Display:x.Wire.ENABLE, %:5)",
          "HD44780: start display failed!"}},
        {" Controllers 2\n Size '40x4'\n" + std::string(Port),
         {"HD44780: 2 controllers need Wire.ENABLE2 on a port line, not GND (Display:x.Wire.ENABLE2, %:1)",
          "HD44780: start display failed!"}},
        // Neither Size nor Size1..n: stopped before the display is touched.
        {std::string(Port),
         {"HD44780: no 'Display:x.Size' entry from %, should be columns x rows such as '16x2' (Display:x.Size, %:1)"}},
    };
    for (const auto &c : cases) {
        hardware.accesses.clear();
        EXPECT_EQ(start(c.lines), -1) << c.lines;
        Strings errors;
        for (const auto &l : log.lines())
            if (l.level == 0) errors.push_back(l.text);
        Strings expected;
        for (std::string e : c.errors) {
            // % stands for the configuration file
            for (size_t at = e.find('%'); at != std::string::npos; at = e.find('%', at + 1)) e.replace(at, 1, source());
            expected.push_back(e);
        }
        EXPECT_EQ(errors, expected) << c.lines;
        // Every one is found before any device is opened.
        EXPECT_TRUE(hardware.accesses.empty()) << c.lines;
        EXPECT_EQ(DROWS, 0);
        EXPECT_EQ(HD.numControllers, 0);
        // A port opened for a failed start is closed again.
        int opens = 0, closes = 0;
        for (const Access &a : hardware.accesses) {
            opens += a.op == "open";
            closes += a.op == "close";
        }
        EXPECT_EQ(opens, closes) << c.lines;
        cfg_exit();
    }
}

TEST_F(HD44780, ModelIsMatchedWithoutCase)
{
    ASSERT_EQ(start(" Model 'noritake'\n Size '16x2'\n" + std::string(Port)), 0);
    EXPECT_TRUE(log.contains("HD44780: using model 'Noritake'"));
    EXPECT_TRUE(log.contains("HD44780: $Rev: 905 $"));
    EXPECT_TRUE(log.contains("HD44780: using parallel port"));
    EXPECT_TRUE(log.contains("HD44780: using 1 Controller(s)"));
}

TEST_F(HD44780, SizesOfControllers)
{
    const struct {
        const char *lines;
        int drows, dcols;
        std::vector<int> rows, cols;
    } cases[] = {
        {" Size '20x4'\n", 4, 20, {4}, {20}},
        // Every controller has its enable line wired.
        {" Controllers 2\n Size '40x4'\n Wire.ENABLE2 'INIT'\n", 4, 40, {2, 2}, {40, 40}},
        {" Controllers 4\n Size1 '20x2'\n Size2 '20x2'\n Size3 '20x2'\n Size4 '20x2'\n"
         " Wire {\n  ENABLE2 'INIT'\n  ENABLE3 'SLCTIN'\n  ENABLE4 'AUTOFD'\n  RS 'GND'\n }\n",
         8,
         20,
         {2, 2, 2, 2},
         {20, 20, 20, 20}},
        {" Controllers 2\n Size1 '20x2'\n Size2 '16x1'\n Size '20x3'\n Wire.ENABLE2 'INIT'\n", 3, 20, {2, 1}, {20, 16}},
        {" Controllers 3\n Size '20x7'\n", 6, 20, {2, 2, 2}, {20, 20, 20}},  // rows / n, then 20x7 must be 20x6
    };
    for (const auto &c : cases) {
        const int result = start(std::string(c.lines) + Port);
        if (c.drows == 6) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(
                logged("HD44780: Size 20x7 should be 20x6: the rows must divide evenly among the 3 Controllers" +
                       at("Controllers", 3) + at("Size", 4)));
            cfg_exit();
            continue;
        }
        ASSERT_EQ(result, 0) << c.lines;
        EXPECT_EQ(DROWS, c.drows) << c.lines;
        EXPECT_EQ(DCOLS, c.dcols) << c.lines;
        for (size_t k = 0; k < c.rows.size(); k++) {
            EXPECT_EQ(HD.CROWS[k], c.rows[k]) << c.lines << k;
            EXPECT_EQ(HD.CCOLS[k], c.cols[k]) << c.lines << k;
        }
        EXPECT_EQ(HD.allControllers, (1 << c.rows.size()) - 1);
        stop();
        cfg_exit();
    }
}

TEST_F(HD44780, StartupSequence)
{
    ASSERT_EQ(start(" Size '20x4'\n" + std::string(Port)), 0);
    EXPECT_EQ(writes(), (Strings{"c30", "c30", "c38", "c08", "c0C", "c06", "c01", "c03"}));
    // Each command waits its execution time before the next one starts.
    const auto w = bus();
    const int64_t waits_us[] = {4100, 100, 80, 80, 2250, 80, 2250};
    for (size_t i = 0; i < 7; i++) EXPECT_GE(w[i + 1].at - w[i].at, waits_us[i] * 1000) << i;
}

TEST_F(HD44780, StartupSequenceOfTheHD66712)
{
    ASSERT_EQ(start(" Model 'HD66712'\n Size '20x4'\n" + std::string(Port)), 0);
    EXPECT_EQ(writes(), (Strings{"c30", "c30", "c38", "c08", "c0C", "c06", "c3C", "c09", "c38", "c01", "c03"}));
    stop();
    cfg_exit();
    // Two lines need no four-line mode; in 4-bit mode the function sets keep DL low.
    hardware.accesses.clear();
    ASSERT_EQ(start(" Model 'HD66712'\n Size '20x2'\n" + std::string(Port)), 0);
    EXPECT_EQ(writes(), (Strings{"c30", "c30", "c38", "c08", "c0C", "c06", "c01", "c03"}));
    stop();
    cfg_exit();
    hardware.accesses.clear();
    ASSERT_EQ(start(" Model 'HD66712'\n Bits 4\n Size '20x4'\n" + std::string(Port)), 0);
    Decoder four = {.bits = 4, .rs = 0x10, .enables = {0x40, 0, 0, 0}};
    EXPECT_EQ(writes(four),
              (Strings{"c03", "c03", "c03", "c02", "c28", "c08", "c0C", "c06", "c2C", "c09", "c28", "c01", "c03"}));
}

// A refresh brings the controller back in step and rewrites modes, the user
// characters and every row of the framebuffer; it never clears, so a
// healthy display does not blink.
TEST_F(HD44780, RefreshResynchronisesAndRewritesWithoutAClear)
{
    const struct {
        const char *lines;
        Decoder decoder;
        Strings reset;                    // up to and with the modes
        std::vector<unsigned char> rows;  // DDRAM address of each row
    } cases[] = {
        {" Size '16x2'\n Bits 4\n",
         {.bits = 4, .rs = 0x10, .enables = {0x40, 0, 0, 0}},
         {"c03", "c03", "c03", "c02", "c28", "c0C", "c06", "c03"},
         {0x80, 0xC0}},
        {" Size '16x2'\n", {}, {"c30", "c30", "c38", "c0C", "c06", "c03"}, {0x80, 0xC0}},
        {" Model 'HD66712'\n Size '20x4'\n",
         {},
         {"c30", "c30", "c38", "c3C", "c09", "c38", "c0C", "c06", "c03"},
         {0x80, 0xA0, 0xC0, 0xE0}},
    };
    const unsigned char bell[8] = {0x04, 0x0E, 0x0E, 0x0E, 0x1F, 0x00, 0x04, 0x00};
    const std::string title = "healing";
    const auto data = [](unsigned char v) {  // as writes() prints it: a zero byte ends the text
        char text[4];
        snprintf(text, sizeof(text), "d%c", v);
        return std::string(text);
    };
    for (const auto &c : cases) {
        ASSERT_EQ(start(std::string(c.lines) + Port), 0) << c.lines;
        drv_generic_text_defchar(7, bell);
        for (size_t i = 0; i < title.size(); i++) drv_generic_text_layout_put(0, int(i), title[i]);
        drv_generic_text_layout_put(1, 0, 7);
        drv_generic_text_blit(0, 0, DROWS, DCOLS);
        hardware.accesses.clear();

        drv_HD_refresh();
        Strings expected = c.reset;
        expected.push_back("c78");
        for (unsigned char row : bell) expected.push_back(data(row));
        for (int r = 0; r < DROWS; r++) {
            char address[8];
            snprintf(address, sizeof(address), "c%02X", c.rows[r]);
            expected.push_back(address);
            for (int col = 0; col < DCOLS; col++)
                expected.push_back(data(r == 0 && col < int(title.size()) ? title[col] : r == 1 && col == 0 ? 7 : ' '));
        }
        EXPECT_EQ(writes(c.decoder), expected) << c.lines;
        stop();
        cfg_exit();
    }
}

// The waits of a millisecond and more in a refresh (the reset, display on,
// home, and with the busy flag the first wait) are slept in full; what is
// left spinning is the microseconds of the short instructions and strobes.
// A reconnect after the port was lost is the same refresh on the reopened
// port. (Without the busy flag the parallel port spins each character's
// execution time, 80 us, which is below a millisecond and stays a spin.)
TEST_F(HD44780, RefreshAndReconnectSleepTheirLongWaits)
{
    static uint64_t slept_us;
    udelay_set_sleep([](uint64_t usec) {
        slept_us += usec;
        FakeClock::advance_ns(int64_t(usec) * 1000);
    });
    hardware.read_data = [] { return (unsigned char)0; };  // never busy
    // The port goes away under a write and is back for the first attempt.
    const auto reconnect = [this] {
        hardware.transfer_errno = ENODEV;
        drv_generic_text_layout_put(1, 0, '!');
        drv_generic_text_blit(1, 0, 1, 1);
        hardware.transfer_errno = 0;
        EXPECT_TRUE(drv_recovery_offline());
        FakeClock::advance_ms(drv_recovery_backoff_ms(0));
        slept_us = 0;
        const uint64_t spun_before = ndelay_total_ns();
        struct timespec delay;
        timer_process(&delay);
        EXPECT_FALSE(drv_recovery_offline());
        return ndelay_total_ns() - spun_before;
    };
    const auto refresh = [] {
        slept_us = 0;
        const uint64_t spun_before = ndelay_total_ns();
        drv_HD_refresh();
        return ndelay_total_ns() - spun_before;
    };
    // 4.1 ms for each INIT1 of the reset, 2.25 ms each for display on and
    // home; with the busy flag those two are read instead, and the first
    // 2.25 ms lets a clear still running end.
    const std::string busy_parport = " Port '/dev/parport0'\n Size '20x4'\n UseBusy 1\n Wire.RW 'INIT'\n";
    const struct {
        std::string lines;
        std::function<uint64_t()> act;  // the nanoseconds it spun
        uint64_t slept_us;
    } cases[] = {
        {" Bus 'i2c'\n Port '/dev/i2c-1'\n Device 39\n Bits 4\n Size '20x4'\n", refresh, 2 * 4100 + 2250 + 2250},
        {busy_parport, refresh, 2250 + 4100},
        {busy_parport, reconnect, 2250 + 2250 + 4100},  // the reopened port rests a clear's time first
    };
    for (const auto &c : cases) {
        ASSERT_EQ(start(c.lines), 0) << c.lines;
        const unsigned char bell[8] = {0x04, 0x0E, 0x0E, 0x0E, 0x1F, 0x00, 0x04, 0x00};
        drv_generic_text_defchar(7, bell);
        for (int col = 0; col < DCOLS; col++) drv_generic_text_layout_put(0, col, char('A' + col % 26));
        drv_generic_text_blit(0, 0, DROWS, DCOLS);
        EXPECT_LE(c.act(), 1000000u) << c.lines;
        EXPECT_EQ(slept_us, c.slept_us) << c.lines;
        stop();
        timer_exit();
        cfg_exit();
    }
    udelay_set_sleep(stepping_sleep);
}

TEST_F(HD44780, CursorAddressing)
{
    const struct {
        const char *lines;
        int row, col;
        Strings expected;
    } cases[] = {
        {" Size '20x4'\n", 0, 0, {"c80", "dA", "dB"}},
        {" Size '20x4'\n", 1, 2, {"cC2", "dA", "dB"}},
        {" Size '20x4'\n", 2, 0, {"c94", "dA", "dB"}},
        {" Size '20x4'\n", 3, 0, {"cD4", "dA", "dB"}},
        {" Size '20x4'\n", 3, 19, {"cE7", "dA"}},  // cut at the last column
        {" Size '20x4'\n", 3, 20, {}},
        {" Size '20x4'\n", 4, 0, {}},
        {" Size '16x4'\n", 2, 0, {"c90", "dA", "dB"}},
        {" Size '16x4'\n", 3, 0, {"cD0", "dA", "dB"}},
        {" Model 'HD66712'\n Size '20x4'\n", 3, 0, {"cE0", "dA", "dB"}},
        {" Model 'HD66712'\n Size '20x4'\n", 2, 1, {"cC1", "dA", "dB"}},
        {" Controllers 2\n Size '40x4'\n Wire.ENABLE2 'INIT'\n", 2, 0, {"c80@2", "dA@2", "dB@2"}},
        {" Controllers 2\n Size '40x4'\n Wire.ENABLE2 'INIT'\n", 1, 39, {"cE7", "dA"}},
        {" Controllers 4\n Size1 '20x2'\n Size2 '20x2'\n Size3 '20x2'\n Size4 '20x2'\n"
         " Wire {\n  ENABLE2 'INIT'\n  ENABLE3 'SLCTIN'\n  ENABLE4 'AUTOFD'\n  RS 'GND'\n }\n",
         5,
         3,
         {"cC3@4", "dA@4", "dB@4"}},
        {" Size '16x1'\n", 0, 9, {"cC1", "dA", "dB"}},
        {" Size '16x1'\n", 0, 7, {"c87", "dA", "cC0", "dB"}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(start(std::string(c.lines) + Port), 0) << c.lines;
        Decoder d;
        if (strstr(c.lines, "Controllers 2")) d.enables[1] = 0x04;
        if (strstr(c.lines, "Controllers 4")) {
            d.enables[1] = 0x04, d.enables[2] = 0x08, d.enables[3] = 0x02;
            d.rs = 0;  // no RS line: every write decodes as a command
        }
        set_mark(d);
        drv_HD_write(c.row, c.col, "AB", 2);
        const Strings got = writes(d);
        if (d.rs == 0) {
            // Without RS the data bytes decode as commands: the address is what counts.
            ASSERT_EQ(got.size(), 3u);
            EXPECT_EQ(got[0], c.expected[0]);
            EXPECT_EQ(HD.currController, 4);
        } else {
            EXPECT_EQ(got, c.expected) << c.lines << " row " << c.row << " col " << c.col;
        }
        stop();
        cfg_exit();
    }
}

// The counter's next address needs no address instruction; any other
// instruction (here a character definition, which points it into CGRAM)
// makes the next write set it again.
TEST_F(HD44780, AddressIsSetOnlyWhereTheCounterDoesNotStand)
{
    ASSERT_EQ(start(" Size '20x4'\n" + std::string(Port)), 0);
    const unsigned char bell[8] = {0x04, 0x0E, 0x0E, 0x0E, 0x1F, 0x01, 0x04, 0x02};
    set_mark();
    drv_HD_write(0, 18, "ab", 2);  // leaves the counter at 0x14, row 3's first cell
    drv_HD_write(2, 0, "c", 1);
    drv_HD_write(2, 5, "d", 1);
    drv_HD_defchar(1, bell);
    drv_HD_write(2, 6, "e", 1);
    drv_HD_write(3, 19, "f", 1);  // 0x67 wraps to 0x00
    drv_HD_write(0, 0, "g", 1);
    Strings expected = {"c92", "da", "db", "dc", "c99", "dd", "c48"};
    for (unsigned char row : bell) expected.push_back(std::string("d") + char(row));
    expected.insert(expected.end(), {"c9A", "de", "cE7", "df", "dg"});
    EXPECT_EQ(writes(), expected);
}

// Which row a row's end runs into, for the generic display's runs.
TEST_F(HD44780, RowsRunIntoTheRowTheirCounterReaches)
{
    const struct {
        const char *lines;
        std::vector<int> follows;  // of each row
    } cases[] = {
        {" Size '20x4'\n", {2, 3, 1, 0}},
        {" Size '40x2'\n", {1, 0}},
        {" Size '16x4'\n", {2, 3, -1, -1}},  // 16 addresses apart: 0x10 follows 0x0f
        {" Size '16x2'\n", {-1, -1}},
        {" Size '16x1'\n", {-1}},
        {" Model 'HD66712'\n Size '20x4'\n", {-1, -1, -1, -1}},
        {" Controllers 2\n Size '40x4'\n Wire.ENABLE2 'INIT'\n", {1, 0, 3, 2}},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(start(std::string(c.lines) + Port), 0) << c.lines;
        ASSERT_NE(drv_generic_text_real_follows, nullptr);
        std::vector<int> follows;
        for (int row = 0; row < DROWS; row++) follows.push_back(drv_generic_text_real_follows(row));
        EXPECT_EQ(follows, c.follows) << c.lines;
        stop();
        cfg_exit();
    }
}

TEST_F(HD44780, SixteenByOneIsSentInTwoHalves)
{
    ASSERT_EQ(start(" Size '16x1'\n" + std::string(Port)), 0);
    set_mark();
    drv_HD_write(0, 0, "0123456789abcdef", 16);
    EXPECT_EQ(writes(), (Strings{"c80", "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "cC0", "d8", "d9", "da", "db",
                                 "dc", "dd", "de", "df"}));
}

TEST_F(HD44780, DefinesCharactersOnAllControllers)
{
    ASSERT_EQ(start(" Controllers 2\n Size '20x4'\n Wire.ENABLE2 'INIT'\n" + std::string(Port)), 0);
    Decoder d;
    d.enables[1] = 0x04;
    set_mark(d);
    const unsigned char matrix[8] = {0xFF, 0x11, 0x0A, 0x04, 0xE4, 0x0A, 0x11, 0x1F};
    drv_HD_defchar(3, matrix);
    const auto all = d.decode(hardware.accesses);
    ASSERT_EQ(all.size() - mark, 9u);
    EXPECT_EQ(all[mark].value, 0x58);
    EXPECT_EQ(all[mark].rs, 0);
    EXPECT_EQ(all[mark].enables, 3);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(all[mark + 1 + i].value, matrix[i] & 0x1F) << i;
        EXPECT_EQ(all[mark + 1 + i].enables, 3);
    }
    // Each row waits the character-generator write time.
    EXPECT_GE(all[mark + 2].at - all[mark + 1].at, 120000);
}

TEST_F(HD44780, GreetingAndGoodbye)
{
    ASSERT_EQ(start(" Size '20x4'\n" + std::string(Port), 0), 0);
    const Strings all = writes();
    // "** vitrelune  **" centred on row 0 of 20 columns.
    const Strings greeting = {"c82", "d*", "d*", "d ", "dv", "di", "dt", "dr", "de",
                              "dl",  "du", "dn", "de", "d ", "d ", "d*", "d*"};
    ASSERT_GT(all.size(), 8 + greeting.size());
    EXPECT_EQ(Strings(all.begin() + 8, all.begin() + 8 + greeting.size()), greeting);
    std::string row2;
    for (const auto &w : all) row2 += w[0] == 'd' ? w.substr(1) : "|";
    EXPECT_NE(row2.find("|HD44780 20x4|"), std::string::npos) << row2;
    // Shown for three seconds, then cleared.
    const auto w = bus();
    EXPECT_EQ(all.back(), "c01");
    EXPECT_GE(w.back().at - w[w.size() - 2].at, int64_t(3000) * 1000000);

    set_mark();
    stop(0);
    std::string bye;
    for (const auto &s : writes()) bye += s[0] == 'd' ? s.substr(1) : "|";
    EXPECT_NE(bye.find("|goodbye!"), std::string::npos) << bye;
    EXPECT_TRUE(log.contains("HD44780: shutting down display."));
}

TEST_F(HD44780, QuietStartShowsNothingAndDoesNotWait)
{
    ASSERT_EQ(start(" Size '20x4'\n" + std::string(Port)), 0);
    EXPECT_EQ(writes().size(), 8u);
    EXPECT_LT(bus().back().at - bus().front().at, int64_t(100) * 1000000);
}

TEST_F(HD44780, Brightness)
{
    ASSERT_EQ(start(" Model 'Noritake'\n Size '20x2'\n Brightness 7\n" + std::string(Port)), 0);
    EXPECT_TRUE(logged("bad 'Display:x.Brightness' value '7' in " + source() + ", maximum is 3" + at("Brightness", 5)));
    EXPECT_EQ(writes().size(), 8u);  // no brightness command at start
    set_mark();
    EXPECT_EQ(eval("LCD::brightness(7)"), 3);
    EXPECT_EQ(writes(), (Strings{"c38", "d3"}));
    set_mark();
    EXPECT_EQ(eval("LCD::brightness(-2)"), 0);
    EXPECT_EQ(writes(), (Strings{"c38", "d0"}));
    // Beyond the int range the level saturates instead of wrapping.
    EXPECT_EQ(eval("LCD::brightness(10^300)"), 3);
    EXPECT_EQ(eval("LCD::brightness(-(10^300))"), 0);
    stop();
    cfg_exit();

    ASSERT_EQ(start(" Model 'Noritake'\n Size '20x2'\n Brightness 2\n" + std::string(Port)), 0);
    EXPECT_TRUE(log.contains("HD44780: brightness level 2"));
    const Strings at_start = writes();
    EXPECT_EQ(Strings(at_start.end() - 2, at_start.end()), (Strings{"c38", "d2"}));
    EXPECT_EQ(drv_HD_backlight(1), -1);  // no backlight on this model
    stop();
    cfg_exit();

    // A 4-bit module keeps its interface width while setting the level.
    ASSERT_EQ(start(" Model 'Noritake'\n Bits 4\n Size '20x2'\n Brightness 1\n" + std::string(Port)), 0);
    Decoder four = {.bits = 4, .rs = 0x10, .enables = {0x40, 0, 0, 0}};
    const Strings w = writes(four);
    EXPECT_EQ(Strings(w.end() - 2, w.end()), (Strings{"c28", "d1"}));
}

TEST_F(HD44780, GenericHasNoBrightness)
{
    ASSERT_EQ(start(" Size '20x2'\n" + std::string(Port)), 0);
    EXPECT_EQ(drv_HD_brightness(2), -1);
    void *tree = nullptr;
    Compile("LCD::brightness(1)", &tree);
    RESULT result = {};
    Eval(tree, &result);
    EXPECT_NE(R2N(&result), 1);  // not registered
    DelResult(&result);
    DelTree(tree);
}

TEST_F(HD44780, Backlight)
{
    ASSERT_EQ(start(" Size '20x2'\n Backlight 1\n Wire.BACKLIGHT 'INIT'\n" + std::string(Port)), 0);
    EXPECT_TRUE(log.contains("HD44780: backlight enabled"));
    EXPECT_EQ(hardware.control & PARPORT_INIT, PARPORT_INIT);
    EXPECT_EQ(eval("LCD::backlight(0)"), 0);
    EXPECT_EQ(hardware.control & PARPORT_INIT, 0);
    EXPECT_EQ(eval("LCD::backlight(5)"), 1);
    EXPECT_EQ(hardware.control & PARPORT_INIT, PARPORT_INIT);
    EXPECT_EQ(eval("LCD::backlight(-(10^300))"), 0);
    EXPECT_EQ(eval("LCD::backlight(10^300)"), 1);
    stop();
    cfg_exit();

    // Without a wired line the capability goes and so does the function.
    ASSERT_EQ(start(" Size '20x2'\n Backlight 1\n" + std::string(Port)), 0);
    EXPECT_FALSE(log.contains("HD44780: backlight enabled"));
    EXPECT_EQ(drv_HD_backlight(1), -1);
}

TEST_F(HD44780, GpioCountsFollowTheModel)
{
    ASSERT_EQ(start(" Model 'Soekris'\n Size '20x2'\n GPOs 2\n GPIs 3\n" + std::string(Port)), 0);
    EXPECT_TRUE(logged("HD44780: Model 'Soekris' does not support GPO's!" + at("GPOs", 5)));
    EXPECT_TRUE(logged("HD44780: Model 'Soekris' does not support GPI's!" + at("GPIs", 6)));
    EXPECT_EQ(GPOS, 0);
    EXPECT_EQ(GPIS, 0);
    stop();
    cfg_exit();

    ASSERT_EQ(start(" Size '20x2'\n GPOs 2\n" + std::string(Port)), 0);
    EXPECT_TRUE(log.contains("HD44780: using 2 GPO's"));
    EXPECT_EQ(GPOS, 2);
    EXPECT_EQ(HD.Capabilities & CAP_GPO, 0);  // GPO line on GND
}

TEST_F(HD44780, StopRestoresTheInitialState)
{
    ASSERT_EQ(start(" Controllers 2\n Size '40x4'\n Wire.ENABLE2 'INIT'\n InvertDataBits 3\n" + std::string(Port)), 0);
    EXPECT_TRUE(log.contains("HD44780: inverting data bits (mask 03)"));
    stop();
    EXPECT_EQ(DROWS, 0);
    EXPECT_EQ(DCOLS, 0);
    EXPECT_EQ(HD.numControllers, 0);
    EXPECT_EQ(HD.invert_data_bits, 0);
    EXPECT_EQ(HD.Capabilities, 0);
    EXPECT_EQ(hardware.accesses.back().op, "close");
}

}  // namespace
