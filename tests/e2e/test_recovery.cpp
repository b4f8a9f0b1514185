// A display that heals itself: the real daemon under the emulator while its
// device goes away and comes back, its expander stops acknowledging, a
// nibble is lost or the module browns out. Each time the layout (text, FIFO
// message, user-defined characters) is back afterwards, with what was
// written meanwhile, at most a line for the loss and one for the return;
// and a stop during an outage is clean.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

constexpr int OUTAGE_MS = 1500;  // between the first attempt (1 s) and the second (3 s)
// Attempts come 1, 3 and 7 s after the loss: a return at 1.5 s must be
// noticed by the attempt at 3 s, never as late as the one at 7 s.
constexpr double LATEST_BACK_S = 7.0;

const std::vector<std::string> BELL = {"..#..", ".###.", ".###.", ".###.", "#####", ".....", "..#..", "....."};

std::string fixture(const std::string &dir, int refresh_s)
{
    std::string text = read_file(VITRELUNE_FIXTURES "/recovery/recovery.conf");
    for (size_t at; (at = text.find("@DIR@")) != std::string::npos;) text.replace(at, 5, dir);
    for (size_t at; (at = text.find("@REFRESH@")) != std::string::npos;) text.replace(at, 9, std::to_string(refresh_s));
    return text;
}

std::string trimmed(std::string row)
{
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

// The layout as it must be: title, message, bar of 60 % and the bell, with
// the user-defined characters they need holding the right dots.
bool healed(const SIM_SCREEN &s, const std::string &message)
{
    return s.display_on && s.rows.size() == 4 && trimmed(s.rows[0]) == "healing display" &&
           trimmed(s.rows[1]) == message && s.rows[2] == "\u2588\u2588\u2460                \u2467" &&
           s.user_char(1, 7) == BELL && !s.user_char(1, 0).empty() && s.user_char(1, 0)[0] == "##...";
}

// Runs the daemon on display, a section of the fixture, under the emulator
// wired by the same section.
bool start(SimRun *sim, const std::string &display, int refresh_s, SIM_RUN_OPTIONS o = {}, const char *verbosity = "-q")
{
    o.display = display;
    return sim->start_text(fixture(sim->dir(), refresh_s),
                           {VITRELUNE, "-F", verbosity, "-c", "Display='" + display + "'", "-f", "{config}"}, o);
}

bool has_fault_event(const SimRun &sim, const std::string &kind)
{
    for (const SIM_LOGGED_EVENT &e : sim.events())
        if (e.type == "fault" && e.kind == kind) return true;
    return false;
}

enum FAULT { VANISH, NO_ACK, LOSE, BROWN_OUT };

struct RECOVERY_CASE {
    const char *name;
    const char *display;  // section of the fixture
    FAULT fault;
    int errnum;          // of a bus fault
    const char *device;  // as the loss line names it; null for a silent glitch
    const char *event;   // the emulator's fault event that shows it happened
};

const RECOVERY_CASE Cases[] = {
    {"I2cDeviceVanishes", "I2C", VANISH, ENODEV, "/dev/i2c-1 0x27", "vanish"},
    {"ParportDeviceVanishes", "LCD4", VANISH, EIO, "/dev/parport0", "vanish"},
    {"I2cExpanderStopsAcknowledging", "I2C", NO_ACK, ENXIO, "/dev/i2c-1 0x27", "no_ack"},
    {"I2cExpanderDataNotAcknowledged", "I2C", NO_ACK, EREMOTEIO, "/dev/i2c-1 0x27", "no_ack"},
    {"I2cNibbleLost", "I2C", LOSE, 0, nullptr, "lost"},
    {"ParportNibbleLost", "LCD4", LOSE, 0, nullptr, "lost"},
    {"I2cModuleBrownsOut", "I2C", BROWN_OUT, 0, nullptr, "power_loss"},
    {"ParportModuleBrownsOut", "LCD4", BROWN_OUT, 0, nullptr, "power_loss"},
    {"GpioChipVanishes", "GPIO", VANISH, ENODEV, "/dev/gpiochip0", "vanish"},
    {"GpioNibbleLost", "GPIO", LOSE, 0, nullptr, "lost"},
};

void PrintTo(const RECOVERY_CASE &c, std::ostream *os)
{
    *os << c.name;
}

void inject(SimRun *sim, const RECOVERY_CASE &c)
{
    switch (c.fault) {
    case VANISH:
        sim->vanish(c.errnum);
        break;
    case NO_ACK:
        sim->no_ack(OUTAGE_MS, c.errnum);
        break;
    case LOSE:
        sim->lose_strobe();
        break;
    case BROWN_OUT:
        sim->brown_out();
        break;
    }
}

class Recovery : public ::testing::TestWithParam<RECOVERY_CASE> {};

TEST_P(Recovery, LayoutAndMessagesAreBackWithOneLineEachWay)
{
    const RECOVERY_CASE &c = GetParam();
    const bool bus_fault = c.device != nullptr;
    SimRun sim;
    SIM_RUN_OPTIONS o;
    o.faults.return_ms = OUTAGE_MS;
    // A bus fault heals through the reconnect alone; a silent glitch needs the refresh.
    ASSERT_TRUE(start(&sim, c.display, bus_fault ? 0 : 1, o));
    const std::string fifo = sim.dir() + "/messages.fifo";
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo, "before"); }));
    ASSERT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return healed(s, "before"); }, 10000))
        << rows_of(sim.screen()) << sim.output();

    inject(&sim, c);
    ASSERT_TRUE(eventually([&] { return has_fault_event(sim, c.event); })) << rows_of(sim.screen());
    const std::string lost = bus_fault ? std::string("HD44780: display lost on ") + c.device + ": " +
                                             strerror(c.errnum) + "; reconnecting in the background"
                                       : "";
    if (bus_fault) {
        ASSERT_TRUE(eventually([&] { return sim.output().find(lost) != std::string::npos; })) << sim.output();
    }
    // Written while the display is away or wrong: it must be there afterwards.
    ASSERT_TRUE(send_fifo(fifo, "during"));
    EXPECT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return healed(s, "during"); }, 15000))
        << rows_of(sim.screen()) << sim.output();
    if (bus_fault) {
        EXPECT_TRUE(eventually([&] { return lines_of(sim.output()).size() >= 2; })) << sim.output();
    }
    EXPECT_TRUE(sim.running());
    EXPECT_EQ(sim.stop(SIGTERM, 5000), 0) << sim.output();

    const std::vector<std::string> logged = lines_of(sim.output());
    if (!bus_fault) {
        EXPECT_TRUE(logged.empty()) << sim.output();
        return;
    }
    ASSERT_EQ(logged.size(), 2u) << sim.output();
    EXPECT_EQ(logged[0], lost);
    std::smatch back;
    const std::regex pattern("HD44780: display back on " + std::string(c.device) + " after ([0-9.]+) s");
    ASSERT_TRUE(std::regex_match(logged[1], back, pattern)) << logged[1];
    const double gone = atof(back[1].str().c_str());
    EXPECT_GE(gone, OUTAGE_MS / 1000.0) << logged[1];
    EXPECT_LT(gone, LATEST_BACK_S) << logged[1];
}

INSTANTIATE_TEST_SUITE_P(Faults, Recovery, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<RECOVERY_CASE> &info) { return info.param.name; });

// The device node is not there when the daemon starts (i2c-dev loaded late,
// an adapter plugged in afterwards): the start goes on, says the display is
// lost, and shows the whole layout, with what was written meanwhile, once
// the node appears; the check only warns about it.
struct ABSENT_CASE {
    const char *name;
    const char *display;
    const char *node;
};

const ABSENT_CASE Absent[] = {
    {"I2cBusNotThereYet", "I2C", "/dev/i2c-1"},
    {"ParportNotThereYet", "LCD4", "/dev/parport0"},
};

void PrintTo(const ABSENT_CASE &c, std::ostream *os)
{
    *os << c.name;
}

class AbsentAtStart : public ::testing::TestWithParam<ABSENT_CASE> {};

TEST_P(AbsentAtStart, StartGoesOnAndConnectsWhenItAppears)
{
    const ABSENT_CASE &c = GetParam();
    SimRun sim;
    SIM_RUN_OPTIONS o;
    o.faults.absent_ms = OUTAGE_MS;
    ASSERT_TRUE(start(&sim, c.display, 0, o));
    const std::string lost = std::string("HD44780: display lost on ") + c.node +
                             ": No such file or directory; reconnecting in the background";
    ASSERT_TRUE(eventually([&] { return sim.output().find(lost) != std::string::npos; })) << sim.output();
    ASSERT_TRUE(eventually([&] { return send_fifo(sim.dir() + "/messages.fifo", "meanwhile"); }));
    EXPECT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return healed(s, "meanwhile"); }, 15000))
        << rows_of(sim.screen()) << sim.output();
    EXPECT_EQ(sim.stop(SIGTERM, 5000), 0) << sim.output();
    const std::vector<std::string> logged = lines_of(sim.output());
    ASSERT_EQ(logged.size(), 2u) << sim.output();
    EXPECT_EQ(logged[0], lost);
    std::smatch back;
    const std::regex pattern("HD44780: display back on " + std::string(c.node) + " after ([0-9.]+) s");
    ASSERT_TRUE(std::regex_match(logged[1], back, pattern)) << logged[1];
    EXPECT_GE(atof(back[1].str().c_str()), OUTAGE_MS / 1000.0) << logged[1];
    EXPECT_EQ(sim.violations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Nodes, AbsentAtStart, ::testing::ValuesIn(Absent),
                         [](const ::testing::TestParamInfo<ABSENT_CASE> &info) { return info.param.name; });

// The device never comes back: the daemon sleeps between attempts, and a
// SIGTERM ends it at once with nothing more logged than the loss.
class StopDuringOutage : public ::testing::TestWithParam<RECOVERY_CASE> {};

TEST_P(StopDuringOutage, EndsCleanly)
{
    const RECOVERY_CASE &c = GetParam();
    SimRun sim;
    ASSERT_TRUE(start(&sim, c.display, 0));
    ASSERT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return healed(s, ""); }, 10000)) << rows_of(sim.screen());
    sim.vanish(c.errnum);
    ASSERT_TRUE(eventually([&] { return !lines_of(sim.output()).empty(); })) << sim.output();
    EXPECT_EQ(sim.stop(SIGTERM, 5000), 0) << sim.output();
    EXPECT_EQ(lines_of(sim.output()),
              std::vector<std::string>{std::string("HD44780: display lost on ") + c.device + ": " + strerror(c.errnum) +
                                       "; reconnecting in the background"});
}

INSTANTIATE_TEST_SUITE_P(Buses, StopDuringOutage, ::testing::Values(Cases[0], Cases[1]),
                         [](const ::testing::TestParamInfo<RECOVERY_CASE> &info) { return info.param.name; });

// With the busy flag read on an 8-bit bus, the address counter read back
// after a write shows a lost byte at once: the refresh follows without
// waiting for its interval (here off).
TEST(GlitchDetection, AddressCounterOffTargetRefreshesAtOnce)
{
    SimRun sim;
    ASSERT_TRUE(start(&sim, "LCD8", 0, {}, "-v"));
    const std::string fifo = sim.dir() + "/messages.fifo";
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo, "before"); }));
    ASSERT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return healed(s, "before"); }, 10000)) << rows_of(sim.screen());
    sim.lose_strobe();
    ASSERT_TRUE(eventually([&] { return has_fault_event(sim, "lost"); }));
    const std::regex noticed(
        "\nHD44780: controller 1's address counter reads 0x[0-9a-f]{2}, not 0x[0-9a-f]{2}: "
        "refreshing\n");
    EXPECT_TRUE(eventually([&] { return std::regex_search(sim.output(), noticed); })) << sim.output();
    ASSERT_TRUE(send_fifo(fifo, "after"));
    EXPECT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return healed(s, "after"); }, 10000)) << rows_of(sim.screen());
    EXPECT_EQ(sim.violations(), 0);
    EXPECT_EQ(sim.stop(SIGTERM, 5000), 0);
}

}  // namespace
