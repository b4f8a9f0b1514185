#include "unit/drivers/hd44780/test_hd44780_fakes.h"

#include "drivers/bus/drv_generic_parport.h"
#include "drivers/drv_recovery.h"

using namespace hd_fakes;

namespace {

class Parport : public HardwareTest {
protected:
    void TearDown() override
    {
        drv_generic_parport_close();
        HardwareTest::TearDown();
    }
    // Opens the port of a display section holding the given lines.
    int open(const std::string &port, const std::string &more = "")
    {
        EXPECT_EQ(configure("Display x {\n" + (port.empty() ? "" : " Port '" + port + "'\n") + more + "}\n"), 0);
        log.clear();
        return drv_generic_parport_open("Display:x", "HD44780");
    }
    std::vector<std::string> ops() const
    {
        std::vector<std::string> names;
        for (const Access &a : hardware.accesses) names.push_back(a.op);
        return names;
    }
    std::vector<unsigned char> control_writes() const
    {
        std::vector<unsigned char> values;
        for (const Access &a : hardware.accesses)
            if (a.op == "outb" && a.what % 4 == 2) values.push_back(a.bytes[0]);
        return values;
    }
};

using Strings = std::vector<std::string>;

TEST_F(Parport, PortValueChoosesRawOrPpdev)
{
    const struct {
        const char *port;
        bool raw;
        unsigned long base;
    } cases[] = {
        {"0x378", true, 0x378},      {"378", true, 378},    {"0x3BC", true, 0x3BC},
        {"/dev/parport0", false, 0}, {"0x10000", false, 0}, {"0x378x", false, 0},
    };
    for (const auto &c : cases) {
        hardware.accesses.clear();
        ASSERT_EQ(open(c.port), 0) << c.port;
        if (c.raw) {
            ASSERT_EQ(ops(), Strings{"ioperm"}) << c.port;
            EXPECT_EQ(hardware.accesses[0].what, c.base);
            EXPECT_EQ(hardware.accesses[0].bytes, (std::vector<unsigned char>{3, 1}));
            char line[64];
            snprintf(line, sizeof(line), "using raw port 0x%lx (deprecated!)", c.base);
            EXPECT_TRUE(logged(line + at("Port", 2)));
            EXPECT_TRUE(log.contains("You *really* should change your setup and use ppdev!" + at("Port", 2)));
        } else {
            EXPECT_EQ(ops(), (Strings{"open", "PPCLAIM"})) << c.port;
            EXPECT_EQ(hardware.opened, c.port);
            EXPECT_EQ(hardware.accesses[0].what, unsigned(O_RDWR | O_CLOEXEC));
            EXPECT_EQ(log.joined(),
                      "udelay: using gettimeofday() delay loop\nHD44780: using ppdev " + std::string(c.port) + "\n");
        }
        hardware.accesses.clear();
        EXPECT_EQ(drv_generic_parport_close(), 0);
        if (c.raw) {
            ASSERT_EQ(ops(), Strings{"ioperm"});
            EXPECT_EQ(hardware.accesses[0].bytes, (std::vector<unsigned char>{3, 0}));
        } else {
            EXPECT_EQ(ops(), (Strings{"PPRELEASE", "close"}));
        }
        cfg_exit();
    }
}

TEST_F(Parport, RawPortAboveTheIopermRangeUsesIopl)
{
    ASSERT_EQ(open("0x3FD"), 0);
    ASSERT_EQ(ops(), Strings{"iopl"});
    EXPECT_EQ(hardware.accesses[0].what, 3u);
    drv_generic_parport_close();
    ASSERT_EQ(ops(), (Strings{"iopl", "iopl"}));
    EXPECT_EQ(hardware.accesses[1].what, 0u);
    EXPECT_TRUE(log.contains("drv_generic_parport: closing raw port 0x3fd"));
}

TEST_F(Parport, OpenFailuresAreReported)
{
    const struct {
        const char *port;
        int open_result, claim_errno, ioperm_result;  // of the fake
        std::string line;
        bool closed;  // what it opened is closed again, the descriptor not leaked
    } cases[] = {
        {"", 7, 0, 0, "HD44780: no 'Display:x.Port' entry from " + source() + at("Port", 1), false},
        {"/dev/parport9", -1, 0, 0, "HD44780: open(/dev/parport9) failed: No such file or directory" + at("Port", 2),
         false},
        {"/dev/parport0", 7, EBUSY, 0,
         "HD44780: ioctl(/dev/parport0, PPCLAIM) failed: 16 Device or resource busy" + at("Port", 2), true},
        // The refusal says what grants raw access, and what needs none.
        {"0x378", 7, 0, -1,
         "HD44780: ioperm(0x378) failed: Operation not permitted; raw port I/O needs root, or CAP_SYS_RAWIO and the "
         "@raw-io system calls (see PRIVILEGES in vitrelune(8)); /dev/parportN through ppdev needs neither" +
             at("Port", 2),
         false},
    };
    for (const auto &c : cases) {
        hardware.open_result = c.open_result;
        hardware.claim_errno = c.claim_errno;
        hardware.ioperm_result = c.ioperm_result;
        EXPECT_EQ(open(c.port), -1) << c.port;
        EXPECT_TRUE(logged(c.line));
        if (c.closed) {
            EXPECT_EQ(ops().back(), "close") << c.port;
        }
        cfg_exit();
    }
}

TEST_F(Parport, ControlLineWiring)
{
    ASSERT_EQ(open("0x378",
                   " Wire {\n  RS '-strobe'\n  RW 'Select'\n  E 'INIT'\n  E2 'AUTOFD'\n  E3 'gnd'\n"
                   "  E4 'SLCTIN'\n  BAD 'PIN7'\n  BAD2 '-foo'\n }\n"),
              0);
    const struct {
        const char *name;
        unsigned char mask;
        Strings lines;
    } cases[] = {
        {"RS", 0x01, {"HD44780: wiring: DISPLAY:RS        - PARPORT:STROBE (Pin  1) [inverted]"}},
        {"RW",
         0x08,
         {"HD44780: SELECT is deprecated. Please use SLCTIN instead!" + at("Wire.RW", 5),
          "HD44780: wiring: DISPLAY:RW        - PARPORT:SLCTIN (Pin 17)"}},
        {"E", 0x04, {"HD44780: wiring: DISPLAY:E         - PARPORT:INIT   (Pin 16)"}},
        {"E2", 0x02, {"HD44780: wiring: DISPLAY:E2        - PARPORT:AUTOFD (Pin 14)"}},
        {"E3", 0x00, {"HD44780: wiring: DISPLAY:E3        - PARPORT:GND"}},
        {"E4", 0x08, {"HD44780: wiring: DISPLAY:E4        - PARPORT:SLCTIN (Pin 17)"}},
        {"BAD",
         255,
         {"HD44780: unknown signal <PIN7> for control line <BAD>" + at("Wire.BAD", 10),
          "HD44780: should be STROBE, AUTOFD, INIT, SLCTIN or GND" + at("Wire.BAD", 10)}},
        {"BAD2",
         255,
         {"HD44780: unknown signal <foo> for control line <BAD2>" + at("Wire.BAD2", 11),
          "HD44780: should be STROBE, AUTOFD, INIT, SLCTIN or GND" + at("Wire.BAD2", 11)}},
        {"UNSET", 0x01, {"HD44780: wiring: DISPLAY:UNSET     - PARPORT:STROBE (Pin  1)"}},
    };
    for (const auto &c : cases) {
        log.clear();
        EXPECT_EQ(drv_generic_parport_wire_ctrl(c.name, "STROBE"), c.mask) << c.name;
        Strings got;
        for (const auto &l : log.lines()) got.push_back(l.text);
        EXPECT_EQ(got, c.lines) << c.name;
    }
    EXPECT_EQ(log.lines().at(0).level, 1);
}

TEST_F(Parport, InversionOfHardwareAndUser)
{
    ASSERT_EQ(open("0x378", " Wire.RS '-STROBE'\n"), 0);
    // Without user inversion: INIT high sets bit 2, STROBE high clears bit 0.
    drv_generic_parport_control(PARPORT_INIT, PARPORT_INIT);
    drv_generic_parport_control(PARPORT_STROBE, PARPORT_STROBE);
    EXPECT_EQ(control_writes(), (std::vector<unsigned char>{0x0C, 0x0C}));
    // Marked inverted, both inversions cancel: high writes bit 0 as 1.
    EXPECT_EQ(drv_generic_parport_wire_ctrl("RS", "GND"), 0x01);
    drv_generic_parport_control(PARPORT_STROBE, PARPORT_STROBE);
    drv_generic_parport_control(PARPORT_INIT, 0);
    EXPECT_EQ(control_writes(), (std::vector<unsigned char>{0x0C, 0x0C, 0x0D, 0x09}));
}

TEST_F(Parport, ToggleIsAPulseOfTheGivenWidth)
{
    ASSERT_EQ(open("/dev/parport0"), 0);
    hardware.accesses.clear();
    drv_generic_parport_toggle(PARPORT_STROBE | PARPORT_INIT, 1, 5000);
    ASSERT_EQ(ops(), (Strings{"PPFCONTROL", "PPFCONTROL"}));
    // High: STROBE's register bit clear, INIT's set; then back.
    EXPECT_EQ(hardware.accesses[0].bytes, (std::vector<unsigned char>{0x05, 0x04}));
    EXPECT_EQ(hardware.accesses[1].bytes, (std::vector<unsigned char>{0x05, 0x01}));
    EXPECT_GE(hardware.accesses[1].at - hardware.accesses[0].at, 5000);
    hardware.accesses.clear();
    drv_generic_parport_toggle(PARPORT_INIT, 0, 100);
    EXPECT_EQ(hardware.accesses[0].bytes, (std::vector<unsigned char>{0x04, 0x00}));
    EXPECT_EQ(hardware.accesses[1].bytes, (std::vector<unsigned char>{0x04, 0x04}));
}

TEST_F(Parport, ZeroMasksTouchNothing)
{
    for (const char *port : {"0x378", "/dev/parport0"}) {
        ASSERT_EQ(open(port), 0);
        hardware.accesses.clear();
        drv_generic_parport_control(0, 0xFF);
        drv_generic_parport_toggle(0, 1, 1000);
        EXPECT_TRUE(hardware.accesses.empty()) << port;
        drv_generic_parport_close();
        cfg_exit();
    }
}

TEST_F(Parport, RegistersInRawModeUseTheShadow)
{
    ASSERT_EQ(open("0x278"), 0);
    hardware.accesses.clear();
    hardware.status = 0xFF;
    hardware.data = 0x5A;
    drv_generic_parport_data(0xA5);
    EXPECT_EQ(drv_generic_parport_read(), 0xA5);
    EXPECT_EQ(drv_generic_parport_status(), 0xF8);
    drv_generic_parport_direction(1);
    drv_generic_parport_direction(0);
    ASSERT_EQ(ops(), (Strings{"outb", "inb", "inb", "outb", "outb"}));
    EXPECT_EQ(hardware.accesses[0].what, 0x278u);
    EXPECT_EQ(hardware.accesses[2].what, 0x279u);
    EXPECT_EQ(hardware.accesses[3].what, 0x27Au);
    EXPECT_EQ(hardware.accesses[3].bytes[0], 0x2C);  // shadow 0x0C plus direction
    EXPECT_EQ(hardware.accesses[4].bytes[0], 0x0C);
    log.clear();
    drv_generic_parport_debug();
    EXPECT_EQ(log.joined(), "drv_generic_parport: +STROBE +AUTOFD +INIT -SLCTIN\n");
}

TEST_F(Parport, RegistersThroughPpdev)
{
    ASSERT_EQ(open("/dev/parport0"), 0);
    hardware.accesses.clear();
    hardware.status = 0x87;
    drv_generic_parport_data(0x42);
    EXPECT_EQ(drv_generic_parport_read(), 0x42);
    EXPECT_EQ(drv_generic_parport_status(), 0x80);  // BUSY as the register holds it
    drv_generic_parport_direction(1);
    EXPECT_EQ(hardware.direction, 1);
    EXPECT_EQ(ops(), (Strings{"PPWDATA", "PPRDATA", "PPDATADIR"}));
    hardware.control = 0x0B;
    log.clear();
    drv_generic_parport_debug();
    EXPECT_EQ(log.joined(), "drv_generic_parport: -STROBE -AUTOFD -INIT -SLCTIN\n");
}

// The first transfer that finds the port gone reports it; nothing reaches
// the port after that, not even the release at close, and a reopen claims it
// again without a word.
TEST_F(Parport, LostPortIsLeftAloneUntilReopened)
{
    ASSERT_EQ(open("/dev/parport0"), 0);
    drv_recovery_init("HD44780", [] { return 0; });
    hardware.accesses.clear();
    log.clear();
    hardware.transfer_errno = ENODEV;
    drv_generic_parport_data(0x42);
    EXPECT_TRUE(drv_recovery_offline());
    EXPECT_EQ(log.joined(), "HD44780: display lost on /dev/parport0: No such device; reconnecting in the background\n");
    drv_generic_parport_data(0x43);
    drv_generic_parport_control(0x01, 0x01);
    drv_generic_parport_direction(1);
    EXPECT_EQ(drv_generic_parport_read(), 0);
    EXPECT_EQ(ops(), Strings{"PPWDATA"});

    hardware.transfer_errno = 0;
    hardware.accesses.clear();
    log.clear();
    EXPECT_EQ(drv_generic_parport_reopen(), 0);
    EXPECT_EQ(ops(), (Strings{"close", "open", "PPCLAIM"}));
    EXPECT_EQ(log.joined(), "");
    hardware.accesses.clear();
    EXPECT_EQ(drv_generic_parport_close(), 0);
    EXPECT_EQ(ops(), Strings{"close"}) << "a port still marked lost is not released";
    drv_recovery_quit();
}

TEST_F(Parport, HardwiredLines)
{
    ASSERT_EQ(open("0x378", " Wire {\n  RS 'slctin'\n  RW 'STROBE'\n }\n"), 0);
    log.clear();
    EXPECT_EQ(drv_generic_parport_hardwire_ctrl("RS", "SLCTIN"), 0x08);
    EXPECT_EQ(log.joined(), "HD44780: wiring: DISPLAY:RS        - PARPORT:SLCTIN (Pin 17)\n");
    log.clear();
    EXPECT_EQ(drv_generic_parport_hardwire_ctrl("RW", "INIT"), 0x04);
    EXPECT_EQ(log.joined(), "HD44780: ignoring configured signal <STROBE> for control line <RW>" + at("Wire.RW", 5) +
                                "\n"
                                "HD44780: wiring: DISPLAY:RW        - PARPORT:INIT   (Pin 16)\n");
    EXPECT_EQ(log.lines().at(0).level, 0);
}

TEST_F(Parport, DataLineWiring)
{
    ASSERT_EQ(
        open("0x378", " Wire {\n  A 'DB0'\n  B 'db7'\n  C 'DB8'\n  D 'DB'\n  E 'Gnd'\n  F 'DB3'\n  G 'DB3'\n }\n"), 0);
    const struct {
        const char *name;
        unsigned char mask;
        std::string first_line;
    } cases[] = {
        {"A", 0x01, "HD44780: wiring: DISPLAY:A         - PARPORT:DB0 (Pin  2)"},
        {"B", 0x80, "HD44780: wiring: DISPLAY:B         - PARPORT:DB7 (Pin  9)"},
        {"C", 255, "HD44780: unknown signal <DB8> for data line <C>" + at("Wire.C", 6)},
        {"D", 255, "HD44780: unknown signal <DB> for data line <D>" + at("Wire.D", 7)},
        {"E", 0, "HD44780: wiring: DISPLAY:E         - PARPORT:GND"},
        {"F", 0x08, "HD44780: wiring: DISPLAY:F         - PARPORT:DB3 (Pin  5)"},
        {"G", 0x08, "HD44780: wiring: DISPLAY:G         - PARPORT:DB3 (Pin  5)"},  // shared lines pass
    };
    for (const auto &c : cases) {
        log.clear();
        EXPECT_EQ(drv_generic_parport_wire_data(c.name, "GND"), c.mask) << c.name;
        EXPECT_EQ(log.lines().at(0).text, c.first_line);
        if (c.mask == 255) {
            EXPECT_EQ(log.lines().at(1).text,
                      "HD44780: should be DB0..7 or GND" + at(std::string("Wire.") + c.name, c.name[0] == 'C' ? 6 : 7));
        }
    }
}

TEST_F(Parport, StatusLineWiring)
{
    ASSERT_EQ(open("0x378",
                   " Wire {\n  K1 'select'\n  K2 'ACK'\n  K3 'busy'\n  K4 'PaperOut'\n  K5 'ERROR'\n"
                   "  K6 'GND'\n  K7 '-ACK'\n }\n"),
              0);
    const struct {
        const char *name;
        unsigned char mask;
        std::string line;
    } cases[] = {
        {"K1", 0x10, "HD44780: wiring: DISPLAY:K1        - PARPORT:SELECT   (Pin 13)"},
        {"K2", 0x40, "HD44780: wiring: DISPLAY:K2        - PARPORT:ACK      (Pin 10)"},
        {"K3", 0x80, "HD44780: wiring: DISPLAY:K3        - PARPORT:BUSY     (Pin 11)"},
        {"K4", 0x20, "HD44780: wiring: DISPLAY:K4        - PARPORT:PAPEROUT (Pin 12)"},
        {"K5", 0x08, "HD44780: wiring: DISPLAY:K5        - PARPORT:ERROR    (Pin 15)"},
        {"K6", 0x00, "HD44780: wiring: DISPLAY:K6        - PARPORT:GND"},
        {"K7", 255, "HD44780: unknown signal <-ACK> for status line <K7>" + at("Wire.K7", 10)},
    };
    for (const auto &c : cases) {
        log.clear();
        EXPECT_EQ(drv_generic_parport_wire_status(c.name, "GND"), c.mask) << c.name;
        EXPECT_EQ(log.lines().at(0).text, c.line);
        EXPECT_EQ(log.lines().size(), c.mask == 255 ? 2u : 1u);
    }
}

}  // namespace
