#include "test_hd44780_fakes.h"

#include "drivers/hd44780/drv_HD44780_parport.h"
#include "drivers/generic/drv_generic_gpio.h"
#include "drivers/bus/drv_generic_parport.h"
#include "widgets/widget_keypad.h"

using namespace hd_fakes;

namespace {

using Strings = std::vector<std::string>;

const char *const Port = " Port '/dev/parport0'\n Size '20x2'\n";
const Decoder Four = {.bits = 4, .rs = 0x10, .enables = {0x40, 0, 0, 0}};

class HD44780Parport : public DriverTest {
protected:
    int count(const std::string &line) const
    {
        int n = 0;
        for (const auto &l : log.lines()) n += l.text == line;
        return n;
    }
    // Each access that raised an enable line while the data port was an input.
    std::vector<unsigned char> busy_enables() const
    {
        std::vector<unsigned char> masks;
        int direction = 0;
        for (const Access &a : hardware.accesses) {
            if (a.op == "PPDATADIR") direction = a.bytes[0];
            // A set frob bit of a hardware-inverted line drives it low; the
            // non-inverted INIT line goes high with its bit set.
            if (direction && a.op == "PPFCONTROL") {
                const unsigned char high = (unsigned char)((a.bytes[1] ^ 0x0B) & a.bytes[0]);
                if (high & ~0x04) masks.push_back(high);
            }
        }
        return masks;
    }
};

TEST_F(HD44780Parport, ReadsItsTimings)
{
    ASSERT_EQ(start(std::string(Port) + " Timing {\n  fuzz 200\n  EXEC 60\n }\n"), 0);
    const Strings expected = {
        "HD44780: timing:     CY =  2000 ns (default 1000 ns, fuzz 200)",
        "HD44780: timing:     PW =   900 ns (default 450 ns, fuzz 200)",
        "HD44780: timing:     AS =   280 ns (default 140 ns, fuzz 200)",
        "HD44780: timing:     AH =    40 ns (default 20 ns, fuzz 200)",
        "HD44780: timing:  INIT1 =  8200 us (default 4100 us, fuzz 200)",
        "HD44780: timing:  INIT2 =   200 us (default 100 us, fuzz 200)",
        "HD44780: timing:   EXEC =   120 us (default 80 us, fuzz 200)",
        "HD44780: timing:   WRCG =   240 us (default 120 us, fuzz 200)",
        "HD44780: timing:  CLEAR =  4500 us (default 2250 us, fuzz 200)",
        "HD44780: timing:   HOME =  4500 us (default 2250 us, fuzz 200)",
        "HD44780: timing:  ONOFF =  4500 us (default 2250 us, fuzz 200)",
    };
    Strings got;
    for (const auto &l : log.lines())
        if (l.text.find(": timing:") != std::string::npos) got.push_back(l.text);
    EXPECT_EQ(got, expected);  // no GPO or POWER timings without those lines
    EXPECT_EQ(HD.T_EXEC, 120);
    EXPECT_EQ(HD.T_GPO_PW, 0);
}

TEST_F(HD44780Parport, FourBitModeSendsNibbles)
{
    ASSERT_EQ(start(std::string(Port) + " Bits 4\n"), 0);
    EXPECT_TRUE(log.contains("HD44780: using 4 bit mode"));
    const auto writes = bus(Four);
    ASSERT_EQ(writes.size(), 4u + 6u);
    const unsigned char expected[] = {0x3, 0x3, 0x3, 0x2, 0x28, 0x08, 0x0C, 0x06, 0x01, 0x03};
    const int64_t waits_us[] = {4100, 100, 4100, 100, 80, 80, 2250, 80, 2250};
    for (size_t i = 0; i < writes.size(); i++) {
        EXPECT_EQ(writes[i].value, expected[i]) << i;
        EXPECT_EQ(writes[i].nibble, i < 4) << i;
        if (i + 1 < writes.size()) {
            EXPECT_GE(writes[i + 1].at - writes[i].at, waits_us[i] * 1000) << i;
        }
    }
    const size_t before = bus(Four).size();
    drv_HD_write(1, 0, "A", 1);
    const auto after = bus(Four);
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after[before].value, 0xC0);
    EXPECT_EQ(after[before + 1].value, 'A');
    EXPECT_EQ(after[before + 1].rs, 1);
}

TEST_F(HD44780Parport, InvertedDataBits)
{
    ASSERT_EQ(start(std::string(Port) + " InvertDataBits 255\n"), 0);
    const auto writes = bus();
    ASSERT_EQ(writes.size(), 8u);
    EXPECT_EQ(writes[0].value, 0x30 ^ 0xFF);
    EXPECT_EQ(writes[7].value, 0x03 ^ 0xFF);
}

TEST_F(HD44780Parport, TwoControllersAreStrobedTogether)
{
    ASSERT_EQ(start(" Port '/dev/parport0'\n Controllers 2\n Size '40x4'\n UseBusy 1\n"
                    " Wire {\n  RW 'INIT'\n  ENABLE2 'SLCTIN'\n }\n"),
              0);
    hardware.read_data = [] { return (unsigned char)0x00; };
    hardware.accesses.clear();
    drv_HD_PP.command(3, 0x01, 2250);
    // The busy check reads controller 2 first, then controller 1.
    EXPECT_EQ(busy_enables(), (std::vector<unsigned char>{PARPORT_SLCTIN, PARPORT_STROBE}));
    Decoder d;
    d.enables[1] = PARPORT_SLCTIN;
    const auto edges = d.decode(hardware.accesses);  // two busy reads, then the write
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_EQ(edges[0].enables, 2);
    EXPECT_EQ(edges[1].enables, 1);
    EXPECT_EQ(edges[2].enables, 3);
    EXPECT_EQ(edges[2].value, 0x01);
}

TEST_F(HD44780Parport, BusyFlagRules)
{
    const struct {
        const char *lines;
        std::string message;  // level 0, or empty
        bool on;
    } cases[] = {
        {" UseBusy 1\n", "HD44780: busy-flag checking is impossible with RW wired to GND!" + at("UseBusy", 5), false},
        {" UseBusy 1\n Wire.RW 'INIT'\n", "", true},
        {" UseBusy 1\n Bits 4\n",
         "HD44780: Model 'generic' does not support busy-flag checking in 4 bit mode" + at("UseBusy", 5), false},
        {" UseBusy 1\n Bits 4\n Model 'Soekris'\n",
         "HD44780: busy-flag checking is impossible in 4 bit mode on the parallel port: RW and ENABLE share the data "
         "lines, which a read turns into inputs; using fixed delays" +
             at("UseBusy", 5),
         false},
        {" Model 'LCM-162'\n", "HD44780: Model 'LCM-162' should definitely use busy-flag checking!" + at("UseBusy", 1),
         false},
    };
    for (const auto &c : cases) {
        hardware.read_data = [] { return (unsigned char)0x00; };
        ASSERT_EQ(start(std::string(Port) + c.lines), 0) << c.lines;
        EXPECT_EQ(HD.UseBusy, c.on ? 1 : 0) << c.lines;
        EXPECT_TRUE(log.contains(c.on ? "HD44780: using busy-flag checking" : "HD44780: not using busy-flag checking"));
        if (!c.message.empty()) {
            EXPECT_TRUE(logged(c.message));
        }
        stop();
        cfg_exit();
    }
}

TEST_F(HD44780Parport, BusyTimeoutsSwitchCheckingOffAfterTwentyInARow)
{
    FakeClock::set_step_ns(100000);  // 100 us per clock read keeps each time-out short
    static bool busy = true;
    busy = true;
    hardware.read_data = [] { return (unsigned char)(busy ? 0x80 : 0x00); };
    ASSERT_EQ(start(std::string(Port) + " UseBusy 1\n Wire.RW 'INIT'\n"), 0);
    const std::string timeout = "HD44780: timeout waiting for busy flag on controller 1 (0x80)";
    const std::string give_up = "HD44780: too many busy flag failures, turning off busy flag checking.";
    EXPECT_EQ(count(timeout), 5);  // the five start-up commands

    for (int i = 0; i < 14; i++) drv_HD_PP.command(1, 0x80, 80);
    EXPECT_EQ(count(timeout), 19);
    busy = false;  // one good read resets the count
    drv_HD_PP.command(1, 0x80, 80);
    busy = true;
    for (int i = 0; i < 19; i++) drv_HD_PP.command(1, 0x80, 80);
    EXPECT_EQ(count(give_up), 0);
    EXPECT_EQ(HD.UseBusy, 1);
    drv_HD_PP.command(1, 0x80, 80);
    EXPECT_EQ(count(give_up), 1);
    EXPECT_EQ(HD.UseBusy, 0);
    EXPECT_EQ(count(timeout), 39);

    // Fixed delays from now on: no more reads.
    hardware.accesses.clear();
    drv_HD_write(0, 0, "ok", 2);
    for (const Access &a : hardware.accesses) EXPECT_NE(a.op, "PPRDATA");
}

// A counter that never reads where the writes left it (a module that counts
// differently) earns two refreshes, then is no longer read: no refresh
// storm, and one line says so.
TEST_F(HD44780Parport, ReadBackThatNeverMatchesIsGivenUp)
{
    hardware.read_data = [] { return (unsigned char)0x00; };  // idle, and always at address 0x00
    ASSERT_EQ(start(std::string(Port) + " UseBusy 1\n Wire.RW 'INIT'\n"), 0);
    log.clear();
    for (int i = 0; i < 5; i++) drv_HD_write(0, 2, "ab", 2);
    EXPECT_EQ(count("HD44780: controller 1's address counter reads 0x00, not 0x04: refreshing"), 2) << log.joined();
    EXPECT_EQ(
        count("HD44780: controller 1's address counter read back wrong 3 times in a row, not reading it any more"), 1)
        << log.joined();
    EXPECT_EQ(log.lines().size(), 3u) << log.joined();
}

TEST_F(HD44780Parport, BusyTimeoutTakesTenMilliseconds)
{
    hardware.read_data = [] { return (unsigned char)0x00; };
    ASSERT_EQ(start(std::string(Port) + " UseBusy 1\n Wire.RW 'INIT'\n"), 0);
    hardware.read_data = [] { return (unsigned char)0x80; };
    hardware.accesses.clear();
    const int64_t before = FakeClock::now_ns();
    drv_HD_PP.command(1, 0x01, 2250);
    const int64_t took = FakeClock::now_ns() - before;
    EXPECT_GE(took, 10000000);
    EXPECT_LT(took, 10100000);
    // Every read has an enable pulse of its own.
    int reads = 0;
    for (const Access &a : hardware.accesses) reads += a.op == "PPRDATA";
    EXPECT_GT(reads, 5);
    EXPECT_EQ(busy_enables().size(), size_t(reads));
}

// A daemon descheduled right after a busy read finds the deadline passed
// when it runs again; it must look once more before it calls the
// controller stuck, since the controller went on working meanwhile.
TEST_F(HD44780Parport, BusyWaitLooksAgainAfterBeingDescheduled)
{
    hardware.read_data = [] { return (unsigned char)0x00; };
    ASSERT_EQ(start(std::string(Port) + " UseBusy 1\n Wire.RW 'INIT'\n"), 0);
    static int reads;
    reads = 0;
    hardware.read_data = [] {
        ++reads;
        if (reads == 6) FakeClock::advance_ns(20000000);  // 20 ms away after this read
        return (unsigned char)(reads <= 6 ? 0x80 : 0x00);
    };
    log.clear();
    drv_HD_PP.command(1, 0x01, 2250);
    EXPECT_EQ(reads, 7);
    EXPECT_FALSE(log.contains("HD44780: timeout waiting for busy flag on controller 1 (0x80)")) << log.joined();
}

TEST_F(HD44780Parport, Lcm162HasFixedWiringAndEightBits)
{
    ASSERT_EQ(start(std::string(Port) + " Model 'LCM-162'\n Bits 4\n Wire.RS 'STROBE'\n"), 0);
    EXPECT_TRUE(log.contains("HD44780: Model 'LCM-162' does not support 4 bit mode!"));
    EXPECT_TRUE(log.contains("HD44780: using 8 bit mode"));
    EXPECT_TRUE(logged("HD44780: ignoring configured signal <STROBE> for control line <RS>" + at("Wire.RS", 7)));
    EXPECT_TRUE(log.contains("HD44780: wiring: DISPLAY:RS        - PARPORT:SLCTIN (Pin 17)"));
    EXPECT_TRUE(log.contains("HD44780: wiring: DISPLAY:ENABLE    - PARPORT:AUTOFD (Pin 14)"));
    Decoder d = {.bits = 8, .rs = PARPORT_SLCTIN, .enables = {PARPORT_AUTOFD, 0, 0, 0}};
    EXPECT_EQ(d.decode(hardware.accesses).size(), 8u);
}

TEST_F(HD44780Parport, Lcm162KeypadPoll)
{
    ASSERT_EQ(start(std::string(Port) + " Model 'LCM-162'\n"), 0);
    const struct {
        unsigned char status;
        const char *line;
    } polls[] = {
        {0x00, nullptr},  // as before: nothing
        {PARPORT_ERROR | PARPORT_ACK, "drv_HD44780: key 1 press 1"},
        {PARPORT_ERROR | PARPORT_ACK | 0x80, nullptr},  // BUSY is not a key line
        {PARPORT_ERROR, "drv_HD44780: key 1 press 0"},
        {PARPORT_PAPEROUT | PARPORT_ERROR | PARPORT_ACK, "drv_HD44780: key 3 press 1"},
        {PARPORT_ACK, "drv_HD44780: key 0 press 1"},
    };
    for (const auto &p : polls) {
        log.clear();
        hardware.status = p.status;
        drv_HD_LCM162_keypad_poll(nullptr);
        EXPECT_EQ(log.joined(), p.line ? std::string(p.line) + "\n" : "") << int(p.status);
    }
    EXPECT_EQ(drv_HD_LCM162_keypad_handler(WIDGET_KEY_DOWN | WIDGET_KEY_PRESSED), WIDGET_KEY_DOWN | WIDGET_KEY_PRESSED);
}

TEST_F(HD44780Parport, GpoLatchAndGpiReadBack)
{
    ASSERT_EQ(start(std::string(Port) + " GPOs 2\n GPIs 2\n Wire {\n  GPO 'INIT'\n  GPI 'SLCTIN'\n }\n"), 0);
    EXPECT_TRUE(log.contains("HD44780: timing: GPO_ST =    20 ns (default)"));
    hardware.accesses.clear();
    EXPECT_EQ(drv_HD_GPO(1, 1), 1);
    ASSERT_EQ(hardware.accesses.size(), 3u);
    EXPECT_EQ(hardware.accesses[0].op, "PPWDATA");
    EXPECT_EQ(hardware.accesses[0].bytes[0], 0x02);
    // The latch strobe: INIT high then low, after the set-up time.
    EXPECT_EQ(hardware.accesses[1].bytes, (std::vector<unsigned char>{PARPORT_INIT, PARPORT_INIT}));
    EXPECT_EQ(hardware.accesses[2].bytes, (std::vector<unsigned char>{PARPORT_INIT, 0}));
    EXPECT_EQ(drv_HD_GPO(0, 0), 0);
    EXPECT_EQ(hardware.data, 0x02);

    hardware.read_data = [] { return (unsigned char)0x02; };
    EXPECT_EQ(drv_HD_GPI(1), 1);
    EXPECT_EQ(drv_HD_GPI(0), 0);
    EXPECT_EQ(hardware.direction, 0);  // back to output
}

TEST_F(HD44780Parport, GpoOnGroundClearsTheCapability)
{
    ASSERT_EQ(start(std::string(Port) + " GPOs 2\n"), 0);
    EXPECT_EQ(HD.Capabilities & CAP_GPO, 0);
    EXPECT_FALSE(log.contains("HD44780: timing: GPO_ST =    20 ns (default)"));
}

TEST_F(HD44780Parport, PowerLineIsSwitchedOnBeforeTheReset)
{
    ASSERT_EQ(start(std::string(Port) + " Wire.POWER 'INIT'\n"), 0);
    EXPECT_TRUE(log.contains("HD44780: timing:  POWER =   500 ms (default)"));
    int64_t power_on = -1;
    for (const Access &a : hardware.accesses)
        if (a.op == "PPFCONTROL" && a.bytes[0] == PARPORT_INIT && a.bytes[1] == PARPORT_INIT) power_on = a.at;
    ASSERT_GE(power_on, 0);
    EXPECT_GE(bus().front().at - power_on, int64_t(500) * 1000000);
}

TEST_F(HD44780Parport, StopRestsTheLines)
{
    ASSERT_EQ(start(std::string(Port) + " Wire.BACKLIGHT 'INIT'\n Backlight 1\n"), 0);
    hardware.accesses.clear();
    stop();
    ASSERT_GE(hardware.accesses.size(), 3u);
    const Access &rest = hardware.accesses[hardware.accesses.size() - 3];
    EXPECT_EQ(rest.op, "PPFCONTROL");
    EXPECT_EQ(rest.bytes[0], PARPORT_STROBE | PARPORT_AUTOFD | PARPORT_INIT);
    EXPECT_EQ(hardware.control & 0x07, PARPORT_STROBE | PARPORT_AUTOFD);  // all three low
    EXPECT_EQ(hardware.accesses.back().op, "close");
}

}  // namespace
