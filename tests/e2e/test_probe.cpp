// vitrelune-probe on the emulated bus: it names the board of every known map
// and the backlight's polarity, by reading the controller where RW is wired
// and through its numbered patterns where it is not; the section it prints
// runs the display; an empty bus is said so with status 1.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_i2c_support.h"
#include "test_oled_glass.h"

namespace {

const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";
const std::string PROBE = VITRELUNE_BINARY_DIR "/probe/vitrelune-probe";
// The lines of the printed section that name the board: Device, Backpack,
// and a Wire override.
std::string board_lines(const std::string &out)
{
    std::string lines;
    for (size_t at = out.find("\n    "); at != std::string::npos; at = out.find("\n    ", at + 1)) {
        const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at);
        if (line.find("    Device ") == 0 || line.find("    Backpack ") == 0 || line.find("    Wire.") == 0)
            lines += line;
    }
    return lines;
}

// The wiring of a board with one line changed.
std::string changed(const TEST_BOARD &b, const std::string &from, const std::string &to)
{
    std::string wiring = b.wiring;
    return wiring.replace(wiring.find(from), from.size(), to);
}

struct READ_CASE {
    const char *name;
    std::string wiring;    // the emulated board, at 0x27
    const char *expander;  // what the probe reports it as
    const char *backpack;
    const char *backlight;  // "high" or "low": the output level that lights it
    const char *override;   // a Wire line the section must carry, or ""
    // The board's map is the first the probe tries. Trying another one
    // first toggles the real E, RS and RW out of turn; only without that
    // must the emulator see no timing violation at all.
    bool tried_first;
};

const READ_CASE Reads[] = {
    {"rs_rw_e_bl", Test_Boards[0].wiring, "PCF8574", Test_Boards[0].backpack, "high", "", true},
    {"e_rw_rs_bl", Test_Boards[1].wiring, "PCF8574", Test_Boards[1].backpack, "high", "", false},
    {"d4_d7_e_rw_rs_bl", Test_Boards[2].wiring, "PCF8574", Test_Boards[2].backpack, "low", "", false},
    // The common map with a PNP backlight switch: the polarity is measured.
    {"rs_rw_e_bl_active_low", changed(Test_Boards[0], "'DB3'", "'-DB3'"), "PCF8574", Test_Boards[0].backpack, "low",
     "    Wire.BACKLIGHT '-DB3'", true},
};

void PrintTo(const READ_CASE &c, std::ostream *os)
{
    *os << c.name;
}

class ProbeReads : public ::testing::TestWithParam<READ_CASE> {};

TEST_P(ProbeReads, FindsTheBoardAndItsSectionRunsTheDisplay)
{
    const READ_CASE &c = GetParam();
    std::string out;
    {
        SimRun sim;
        ASSERT_TRUE(sim.start_text(i2c_two_sections(std::string("    Device 39\n") + c.wiring, ""),
                                   {PROBE, "--hold", "100", "/dev/i2c-1"}, i2c_on_board()));
        ASSERT_EQ(sim.wait_exit(20000), 0) << sim.output();
        out = sim.output();
        EXPECT_NE(out.find(std::string("0x27: ") + c.expander + "\n"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("0x27: board '") + c.backpack +
                           "' (the controller answered through it), "
                           "backlight lit on a " +
                           c.backlight + " output\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("    Backpack '" + std::string(c.backpack) + "'\n"), std::string::npos) << out;
        EXPECT_NE(out.find("    Device 39 "), std::string::npos) << out;
        EXPECT_EQ(std::string(c.override).empty(), out.find("    Wire.") == std::string::npos) << out;
        if (*c.override) {
            EXPECT_NE(out.find(c.override), std::string::npos) << out;
        }
        // It leaves the display lit, saying so.
        const SIM_SCREEN s = sim.screen();
        ASSERT_EQ(s.rows.size(), 2u);
        EXPECT_EQ(s.rows[1], "found this board");
        EXPECT_TRUE(s.backlight);
        if (c.tried_first) {
            EXPECT_EQ(sim.violations(), 0);
        }
    }
    SimRun daemon;
    ASSERT_TRUE(daemon.start_text(i2c_two_sections(std::string("    Device 39\n") + c.wiring, board_lines(out)),
                                  {PROGRAM, "-F", "-f", "{config}"}, i2c_on_board()));
    EXPECT_TRUE(daemon.wait_for(i2c_layout_shown, 8000)) << board_lines(out) << daemon.output();
    EXPECT_TRUE(daemon.screen().backlight);
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_EQ(daemon.violations(), 0);
    EXPECT_EQ(daemon.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Boards, ProbeReads, ::testing::ValuesIn(Reads),
                         [](const ::testing::TestParamInfo<READ_CASE> &info) { return std::string(info.param.name); });

// Boards without a readable RW line: the probe shows "map N" per candidate;
// the test, as a user would, answers with the number it saw appear.
struct PATTERN_CASE {
    const char *name;
    std::string wiring;
    const char *backpack;
};

const PATTERN_CASE Patterns[] = {
    {"mcp23008", Test_Boards[3].wiring, Test_Boards[3].backpack},
    {"pcf8574_rw_on_ground", changed(Test_Boards[1], "Wire.RW 'DB1'", "Wire.RW 'GND'"), Test_Boards[1].backpack},
};

void PrintTo(const PATTERN_CASE &c, std::ostream *os)
{
    *os << c.name;
}

class ProbePatterns : public ::testing::TestWithParam<PATTERN_CASE> {};

TEST_P(ProbePatterns, AsksWhichNumberAppeared)
{
    const PATTERN_CASE &c = GetParam();
    SimRun sim;
    const std::string answers = sim.dir() + "/answers";
    ASSERT_EQ(mkfifo(answers.c_str(), 0600), 0);
    ASSERT_TRUE(sim.start_text(i2c_two_sections(std::string("    Device 39\n") + c.wiring, ""),
                               {"/bin/sh", "-c", "exec \"$0\" --hold 1500 /dev/i2c-1 < \"$1\"", PROBE, answers},
                               i2c_on_board()));
    // Read-write, so the open never waits for the reader (Linux FIFOs).
    const int fd = open(answers.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::vector<std::string> seen;  // every "map N" the display showed
    const bool asked = sim.wait_for(
        [&](const SIM_SCREEN &s) {
            if (!s.rows.empty() && s.rows[0].rfind("map ", 0) == 0) {
                const std::string shown = s.rows[0].substr(0, s.rows[0].find_last_not_of(' ') + 1);
                if (seen.empty() || seen.back() != shown) seen.push_back(shown);
            }
            return sim.output().find("Which number appeared") != std::string::npos;
        },
        30000);
    ASSERT_TRUE(asked) << sim.output();
    ASSERT_EQ(seen.size(), 1u) << sim.output();
    const std::string answer = seen[0].substr(4) + "\n";
    ASSERT_EQ(write(fd, answer.data(), answer.size()), ssize_t(answer.size()));
    close(fd);
    ASSERT_EQ(sim.wait_exit(20000), 0) << sim.output();
    const std::string out = sim.output();
    EXPECT_NE(out.find("no candidate map reads the controller back"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("0x27: board '") + c.backpack +
                       "' (its pattern appeared), "
                       "backlight lit on a high output\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("    Backpack '" + std::string(c.backpack) + "'\n"), std::string::npos) << out;
    EXPECT_EQ(sim.screen().rows.at(1), "found this board");
    EXPECT_TRUE(sim.screen().backlight);
}

INSTANTIATE_TEST_SUITE_P(Boards, ProbePatterns, ::testing::ValuesIn(Patterns),
                         [](const ::testing::TestParamInfo<PATTERN_CASE> &info) {
                             return std::string(info.param.name);
                         });

// A display at 0x50, outside the expanders' addresses: nothing answers the
// scan, nothing reaches the device there, and the last line says what was
// looked at; the bus given is listed as such, not as missing.
TEST(ProbeEmptyBus, SaysSoAndEndsWithOne)
{
    SimRun sim;
    ASSERT_TRUE(sim.start_text(i2c_two_sections("    Device 80\n", ""), {PROBE, "/dev/i2c-1"}, i2c_on_board()));
    EXPECT_EQ(sim.wait_exit(10000), 1);
    const std::string out = sim.output();
    EXPECT_NE(out.find("I2C buses: /dev/i2c-1 (as given)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("/dev/i2c-1: nothing answers at 0x20-0x27 or 0x38-0x3f\n"), std::string::npos) << out;
    EXPECT_NE(out.find("No display found; looked at /dev/i2c-1 (nothing answers at 0x20-0x27 or 0x38-0x3f)\n"),
              std::string::npos)
        << out;
    for (const auto &e : sim.events()) EXPECT_NE(e.type, "bus") << e.kind << " " << e.text;
}

// Devices in the expanders' address range that are no expander: a BH1750
// light sensor at 0x23 beside the board, or alone. The probe reads it,
// says it leaves it alone and never writes to it (the scan's quick write
// carries no byte); the board beside it is found as ever.
struct STRANGER_CASE {
    const char *name;
    const char *board_device;  // the board's address, or one outside the range
    int status;
};

const STRANGER_CASE Strangers[] = {
    {"beside_the_board", "    Device 39\n", 0},
    {"alone", "    Device 80\n", 1},
};

void PrintTo(const STRANGER_CASE &c, std::ostream *os)
{
    *os << c.name;
}

class ProbeStranger : public ::testing::TestWithParam<STRANGER_CASE> {};

TEST_P(ProbeStranger, LightSensorIsReadAndLeftAlone)
{
    const STRANGER_CASE &c = GetParam();
    SIM_RUN_OPTIONS o = i2c_on_board();
    o.i2c_also = "0x23:BH1750";
    SimRun sim;
    ASSERT_TRUE(sim.start_text(i2c_two_sections(std::string(c.board_device) + Test_Boards[0].wiring, ""),
                               {PROBE, "--hold", "100", "/dev/i2c-1"}, o));
    EXPECT_EQ(sim.wait_exit(20000), c.status) << sim.output();
    const std::string out = sim.output();
    EXPECT_NE(out.find("/dev/i2c-1: a device answers at 0x23\n"
                       "0x23: a device answers, but not as an expander reads (00 00 ff ff ff ff ff ff ...): left "
                       "alone\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("0x23: PCF8574"), std::string::npos) << out;
    if (c.status == 0) {
        EXPECT_NE(out.find("0x27: board '" + std::string(Test_Boards[0].backpack) + "'"), std::string::npos) << out;
    } else {
        EXPECT_NE(out.find("No display found; looked at /dev/i2c-1 (1 device answers, no expander among them)\n"),
                  std::string::npos)
            << out;
    }
    int quick = 0;
    for (const auto &e : sim.events())
        if (e.text.find(" to 0x23") != std::string::npos) {
            EXPECT_EQ(e.text, "0 bytes to 0x23") << e.kind;
            quick++;
        }
    EXPECT_EQ(quick, 1);  // the scan's, and nothing written after it
}

INSTANTIATE_TEST_SUITE_P(Buses, ProbeStranger, ::testing::ValuesIn(Strangers),
                         [](const ::testing::TestParamInfo<STRANGER_CASE> &info) {
                             return std::string(info.param.name);
                         });

// OLED modules at 0x3C/0x3D, inside the PCF8574A's addresses: the probe
// tells them by their status reads, writes nothing to them and prints their
// section; that section, emulated in turn, is found the same. A PCF8574A
// board at 0x3C reads as its pins and is found as a board.
struct OLED_CASE {
    const char *name;
    const char *module;  // the emulated module's section lines
    const char *found;   // the probe's line on it
    const char *section;
};

const OLED_CASE Oleds[] = {
    {"ssd1306", "    Driver 'OLED'\n",
     "0x3c: reads as an SSD1306 OLED controller's status (46, the display off): left as it is\n",
     "Display OLED {\n    Driver 'OLED'\n    Model 'SSD1306'\n    Bus 'i2c'\n    Port '/dev/i2c-1'\n"
     "    Device 60          # 0x3c\n"
     "    Size '128x64'       # your panel's pixels: 128x64, 128x32, 96x16 or 64x48\n}\n"},
    {"sh1106_sa0_high", "    Driver 'OLED'\n    Model 'SH1106'\n    Device 0x3d\n",
     "0x3d: reads as an SH1106 OLED controller's status (40, the display off): left as it is\n",
     "Display OLED {\n    Driver 'OLED'\n    Model 'SH1106'\n    Bus 'i2c'\n    Port '/dev/i2c-1'\n"
     "    Device 61          # 0x3d\n    Size '128x64'\n}\n"},
};

void PrintTo(const OLED_CASE &c, std::ostream *os)
{
    *os << c.name;
}

// The probe's output on the module a display section describes.
std::string probe_on(const std::string &section, SimRun *sim)
{
    const std::string config = "Display Board {\n" + section + "}\nDisplay 'Board'\n";
    if (!sim->start_text(config, {PROBE, "/dev/i2c-1"})) return "";
    if (sim->wait_exit(20000) != 0) return "exit status not 0:\n" + sim->output();
    return sim->output();
}

class ProbeOled : public ::testing::TestWithParam<OLED_CASE> {};

TEST_P(ProbeOled, FoundByReadsAloneAndItsSectionDescribesIt)
{
    const OLED_CASE &c = GetParam();
    SimRun sim;
    const std::string out = probe_on(c.module, &sim);
    EXPECT_NE(out.find(c.found), std::string::npos) << out;
    const size_t at = out.find("Display OLED {");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at, out.find("}\n", at) + 2 - at), c.section);
    EXPECT_EQ(out.find("writing"), std::string::npos) << out;
    // On the bus: the scan's quick write, which carries no byte, and reads.
    int quick = 0;
    for (const auto &e : sim.events()) {
        if (e.type != "bus" || e.kind == "read") continue;
        EXPECT_EQ(e.text, "0 bytes") << e.kind;
        quick++;
    }
    EXPECT_EQ(quick, 1);
    EXPECT_EQ(sim.violations(), 0);
    const std::string section = c.section;
    const size_t body = section.find('\n') + 1;
    SimRun again;
    EXPECT_NE(probe_on(section.substr(body, section.rfind('}') - body), &again).find(c.found), std::string::npos);
    // The daemon runs the module with the section as printed.
    SIM_RUN_OPTIONS o;
    o.display = "Board";
    SimRun daemon;
    ASSERT_TRUE(daemon.start_text("Display 'OLED'\nLayout 'L'\nDisplay Board {\n" + std::string(c.module) + "}\n" +
                                      section +
                                      "Widget T {\n    class 'Text'\n    expression 'probed'\n    width 6\n}\n"
                                      "Layout L {\n    Row1 {\n        Col1 'T'\n    }\n}\n",
                                  {PROGRAM, "-F", "-q", "-f", "{config}"}, o));
    const auto shown = [](const SIM_SCREEN &s) { return !s.pixels.empty() && glass_text(s.pixels, 0, 21) == "probed"; };
    EXPECT_TRUE(daemon.wait_for(shown, 8000)) << daemon.output();
    EXPECT_EQ(daemon.stop(), 0);
    EXPECT_EQ(daemon.violations(), 0);
    EXPECT_EQ(daemon.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Modules, ProbeOled, ::testing::ValuesIn(Oleds),
                         [](const ::testing::TestParamInfo<OLED_CASE> &info) { return std::string(info.param.name); });

TEST(ProbeOledAddress, ExpanderThereReadsAsItsPins)
{
    SimRun sim;
    ASSERT_TRUE(sim.start_text(i2c_two_sections(std::string("    Device 60\n") + Test_Boards[0].wiring, ""),
                               {PROBE, "--hold", "100", "/dev/i2c-1"}, i2c_on_board()));
    ASSERT_EQ(sim.wait_exit(20000), 0) << sim.output();
    const std::string out = sim.output();
    EXPECT_EQ(out.find("OLED"), std::string::npos) << out;
    EXPECT_NE(out.find("0x3c: board '" + std::string(Test_Boards[0].backpack) + "'"), std::string::npos) << out;
}

}  // namespace
