#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";
const std::string FIXTURES = VITRELUNE_FIXTURES "/hd44780/";

// The character code of a cell.
int code_at(const SIM_SCREEN &s, int row, int col)
{
    return (unsigned char)s.codes.at(row).at(col);
}

std::string trimmed(std::string row)
{
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

// The bar of 60 % over four cells: two full blocks, a partial cell, a blank.
void expect_bar(const SIM_SCREEN &s, int row, int col)
{
    EXPECT_EQ(code_at(s, row, col), 0xFF);
    EXPECT_EQ(code_at(s, row, col + 1), 0xFF);
    EXPECT_EQ(code_at(s, row, col + 2), 0x00);
    EXPECT_EQ(code_at(s, row, col + 3), 0x20);
    EXPECT_EQ(s.user_char(1, 0)[0], "##...");
}

const std::vector<std::string> BELL = {"..#..", ".###.", ".###.", ".###.", "#####", ".....", "..#..", "....."};

struct DISPLAY_CASE {
    const char *fixture;
    std::vector<std::string> rows;
    int bar_row, bar_col;    // -1: no bar
    int icon_row, icon_col;  // -1: no icon
};

const DISPLAY_CASE Displays[] = {
    {"generic-20x4-8bit",
     {"generic 20x4 8-bit", "second row", "third    \u2588\u2588\u2460", "fourth row         \u2467"},
     2,
     9,
     3,
     19},
    {"generic-20x4-8bit-busy",
     {"busy flag 8-bit", "second row", "third    \u2588\u2588\u2460", "fourth row         \u2467"},
     2,
     9,
     3,
     19},
    {"generic-16x2-4bit", {"generic 16x2", "4-bit \u2588\u2588\u2460      \u2467"}, 1, 6, 1, 15},
    {"soekris-20x2-4bit-busy", {"soekris 4-bit busy", "second row \u2588\u2588\u2460"}, 1, 11, -1, -1},
    {"single-16x1", {"0123456789abcdef"}, -1, -1, -1, -1},
    {"generic-16x4", {"sixteen by four", "row 2", "row 3", "row 4 at 0x50"}, -1, -1, -1, -1},
    {"hd66712-20x4", {"HD66712 four lines", "row 2", "row 3 at 0x40", "row 4 at 0x60"}, -1, -1, -1, -1},
    {"noritake-20x2", {"noritake VFD", "brightness 2"}, -1, -1, -1, -1},
    {"dual-40x4",
     {"controller one row one", "controller one row two", "controller two row one              \u2588\u2588\u2460",
      "controller two row two"},
     2,
     36,
     -1,
     -1},
    {"i2c-16x2", {"i2c expander   \u2467", "plain wiring\u2588\u2588\u2460"}, 1, 12, 0, 15},
    {"i2c-backpack-20x4",
     {"PCF8574 backpack", "backlight on P3", "third    \u2588\u2588\u2460", "fourth row"},
     2,
     9,
     -1,
     -1},
    {"charlcd-20x4",
     {"kernel charlcd", "second row", "third    \u2588\u2588\u2460", "fourth row         \u2467"},
     2,
     9,
     3,
     19},
    {"gpio-16x2-4bit", {"gpio 16x2", "4-bit \u2588\u2588\u2460      \u2467"}, 1, 6, 1, 15},
    {"gpio-20x4-8bit-busy",
     {"gpio 8-bit busy", "second row", "third    \u2588\u2588\u2460", "fourth row         \u2467"},
     2,
     9,
     3,
     19},
    {"gpio-dual-40x4-4bit-busy",
     {"controller one row one", "controller one row two", "controller two row one              \u2588\u2588\u2460",
      "controller two row two"},
     2,
     36,
     -1,
     -1},
};

class HD44780Display : public ::testing::TestWithParam<DISPLAY_CASE> {};

TEST_P(HD44780Display, ShowsItsLayoutWithoutTimingViolations)
{
    const DISPLAY_CASE &c = GetParam();
    SimRun sim;
    ASSERT_TRUE(sim.start(FIXTURES + c.fixture + ".conf", {PROGRAM, "-F", "-f", "{config}"}));
    const auto shown = [&c](const SIM_SCREEN &s) {
        if (s.rows.size() != c.rows.size()) return false;
        for (size_t r = 0; r < c.rows.size(); r++)
            if (trimmed(s.rows[r]) != c.rows[r]) return false;
        return true;
    };
    const bool ok = sim.wait_for(shown, 8000);
    const SIM_SCREEN s = sim.screen();
    std::string screen;
    for (const auto &row : s.rows) screen += "|" + row + "|\n";
    ASSERT_TRUE(ok) << c.fixture << "\n" << screen << sim.output();
    if (c.bar_row >= 0) expect_bar(s, c.bar_row, c.bar_col);
    if (c.icon_row >= 0) {
        EXPECT_EQ(code_at(s, c.icon_row, c.icon_col), 7);
        EXPECT_EQ(s.user_char(1, 7), BELL);
    }
    EXPECT_TRUE(s.display_on);
    EXPECT_EQ(sim.violations(), 0) << c.fixture;
    EXPECT_EQ(sim.stop(), 0) << sim.output();
    // A driver fault can hide behind a right screen as a time-out and a
    // fallback; the Soekris wiring is told that it cannot read the busy flag.
    std::vector<std::string> expected;
    if (c.fixture == std::string("soekris-20x2-4bit-busy"))
        expected.push_back("busy-flag checking is impossible in 4 bit mode");
    EXPECT_EQ(unexpected_lines(sim.output(), expected), "") << c.fixture;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HD44780Display, ::testing::ValuesIn(Displays),
                         [](const ::testing::TestParamInfo<DISPLAY_CASE> &info) {
                             std::string name = info.param.fixture;
                             for (char &ch : name)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return name;
                         });

std::string fixture_text(const std::string &name)
{
    return read_file(FIXTURES + name + ".conf");
}

// The text with extra lines inserted into its display section.
std::string with_display_lines(const std::string &name, const std::string &lines)
{
    std::string text = fixture_text(name);
    text.insert(text.find('\n', text.find("    Driver '")) + 1, lines);
    return text;
}

// A configuration for the daemon alone (mode 0600, as it demands), while the
// emulator is wired by another one: the module and what the daemon believes
// about it then differ.
class PrivateConfig {
public:
    explicit PrivateConfig(const std::string &text)
    {
        char tmpl[] = "/tmp/vitrelune-hd-e2e-XXXXXX";
        dir_ = mkdtemp(tmpl) ? tmpl : "/tmp";
        path_ = dir_ + "/daemon.conf";
        std::ofstream(path_) << text;
        chmod(path_.c_str(), 0600);
    }
    ~PrivateConfig() { std::filesystem::remove_all(dir_); }
    const std::string &path() const { return path_; }

private:
    std::string dir_, path_;
};

TEST(HD44780Timing, TooSmallFuzzIsCaughtByTheEmulator)
{
    SimRun sim;
    ASSERT_TRUE(sim.start_text(with_display_lines("generic-20x4-8bit", "    Timing.fuzz 5\n"),
                               {PROGRAM, "-F", "-f", "{config}"}));
    ASSERT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return s.violations > 0; }, 8000)) << sim.output();
    sim.stop();  // the event log is complete once the program has ended
    bool recorded = false;
    for (const auto &e : sim.events()) recorded |= e.type == "violation";
    EXPECT_TRUE(recorded);
}

TEST(HD44780Greeting, ShownForThreeSecondsUnlessQuiet)
{
    SimRun sim;
    std::string text = fixture_text("generic-20x4-8bit");
    text.replace(text.find("Quiet 1"), 7, "Quiet 0");
    ASSERT_TRUE(sim.start_text(text, {PROGRAM, "-F", "-f", "{config}"}));
    ASSERT_TRUE(sim.wait_for_text("HD44780 20x4", 5000)) << sim.output();
    const SIM_SCREEN s = sim.screen();
    EXPECT_EQ(s.rows.at(0), "  ** vitrelune  **  ");
    EXPECT_EQ(s.rows.at(1), "  **   v" VITRELUNE_VERSION "   **  ");
    EXPECT_EQ(s.rows.at(2), "    HD44780 20x4    ");
    ASSERT_TRUE(sim.wait_for_text("generic 20x4 8-bit", 6000)) << sim.output();
    EXPECT_EQ(sim.stop(), 0);
    // The good-bye stays on the display after the program ends.
    EXPECT_EQ(sim.screen().rows.at(2), "      goodbye!      ");
    EXPECT_EQ(sim.violations(), 0);
}

int count_of(const std::string &text, const std::string &line)
{
    int n = 0;
    for (size_t at = 0; (at = text.find(line, at)) != std::string::npos; at += line.size()) n++;
    return n;
}

// How often the daemon reported a line that starts with head, counting the
// repeats the log held back ("last message repeated N times" right after).
int reported(const std::string &text, const std::string &head)
{
    const std::string note = "last message repeated ";
    int n = 0;
    for (size_t at = 0; (at = text.find(head, at)) != std::string::npos; at += head.size()) {
        // A count names the line it counts: that is no line of its own.
        if (text.compare(text.rfind('\n', at) + 1, note.size(), note) == 0) continue;
        n++;
        size_t next = text.find('\n', at);
        if (next != std::string::npos && text.compare(next + 1, note.size(), note) == 0)
            n += atoi(text.c_str() + next + 1 + note.size());
    }
    return n;
}

TEST(HD44780Busy, MissingControllerReadsBusyUntilCheckingGivesUp)
{
    // The daemon believes in a second controller on SLCTIN; the module has
    // one, so nothing answers that enable line and the pulled-up data lines
    // read busy forever. Reads of controller 1 in between reset the count.
    std::string text = with_display_lines("generic-20x4-8bit-busy", "    Controllers 2\n    Wire.ENABLE2 'SLCTIN'\n");
    // Nineteen characters for controller 2 in one run: twenty checks in a row.
    text.replace(text.find("L4 'fourth row'"), 15, "L4 'ABCDEFGHIJKLMNOPQRS'");
    const PrivateConfig daemon(text);
    SimRun sim;
    ASSERT_TRUE(sim.start(FIXTURES + "generic-20x4-8bit-busy.conf", {PROGRAM, "-F", "-f", daemon.path()}));
    ASSERT_TRUE(sim.wait_for(
        [](const SIM_SCREEN &s) {
            return s.rows.size() == 4 && trimmed(s.rows[0]) == "busy flag 8-bit" && trimmed(s.rows[1]) == "second row";
        },
        8000))
        << sim.output();
    sim.stop();
    const std::string out = sim.output();
    const std::string timeout = "HD44780: timeout waiting for busy flag on controller 2 (0xff)\n";
    const std::string give_up = "HD44780: too many busy flag failures, turning off busy flag checking.\n";
    EXPECT_EQ(count_of(out, give_up), 1) << out;
    EXPECT_EQ(count_of(out, "on controller 1 "), 0);
    // Checking went off only after twenty in a row, well after the twentieth.
    const size_t off = out.find(give_up);
    EXPECT_GT(reported(out.substr(0, off), timeout), 20);
    EXPECT_EQ(count_of(out.substr(off), timeout), 0);
}

TEST(HD44780Busy, StuckBusyFlagGivesUpAfterTwentyTimeOutsInARow)
{
    // The controller works but its busy flag never clears: every check runs
    // into the time-out, none in between resets the count.
    SIM_RUN_OPTIONS stuck;
    stuck.busy_stuck = 1;
    SimRun sim;
    ASSERT_TRUE(sim.start(FIXTURES + "generic-20x4-8bit-busy.conf", {PROGRAM, "-F", "-f", "{config}"}, stuck));
    ASSERT_TRUE(sim.wait_for(
        [](const SIM_SCREEN &s) {
            return s.rows.size() == 4 && trimmed(s.rows[0]) == "busy flag 8-bit" &&
                   trimmed(s.rows[3]) == "fourth row         \u2467";
        },
        8000))
        << sim.output();
    EXPECT_EQ(sim.violations(), 0);
    sim.stop();
    const std::string out = sim.output();
    const std::string timeout = "HD44780: timeout waiting for busy flag on controller 1 (0x";
    const std::string give_up = "HD44780: too many busy flag failures, turning off busy flag checking.\n";
    ASSERT_EQ(count_of(out, give_up), 1) << out;
    const size_t off = out.find(give_up);
    EXPECT_EQ(reported(out.substr(0, off), timeout), 20) << out;
    EXPECT_EQ(count_of(out.substr(off), timeout), 0) << out;
    // Each message names the last byte read: the flag with the address counter.
    for (size_t at = out.find(timeout); at != std::string::npos; at = out.find(timeout, at + 1))
        EXPECT_GE(strtol(out.c_str() + at + timeout.size(), nullptr, 16), 0x80) << out.substr(at, 64);
}

TEST(HD44780Keypad, Lcm162KeysRunTheirWidgets)
{
    SimRun sim;
    ASSERT_TRUE(sim.start(FIXTURES + "lcm162-16x2.conf", {PROGRAM, "-F", "-vv", "-f", "{config}"}));
    ASSERT_TRUE(sim.wait_for_text("no key", 8000)) << sim.output();
    const struct {
        int key;
        bool pressed;
        const char *shown;
        const char *logged;
    } presses[] = {
        {1, true, "up pressed", "drv_HD44780: key 1 press 1"},
        {1, false, "up released", "drv_HD44780: key 1 press 0"},
        {3, true, "down pressed", "drv_HD44780: key 3 press 1"},
        {2, true, "confirm pressed", "drv_HD44780: key 2 press 1"},
        {2, false, "confirm pressed", "drv_HD44780: key 2 press 0"},  // no widget for the release
        {0, true, "cancel pressed", "drv_HD44780: key 0 press 1"},
    };
    for (const auto &p : presses) {
        sim.key(p.key, p.pressed);
        // A release that runs no widget shows only in the log.
        const std::string line = std::string(p.logged) + "\n";
        const bool seen =
            sim.wait_for([&](const SIM_SCREEN &) { return sim.output().find(line) != std::string::npos; }, 3000);
        const bool shown = sim.wait_for_text(p.shown, 3000);
        EXPECT_TRUE(seen) << p.logged << "\n" << sim.output();
        EXPECT_TRUE(shown) << p.key << " " << p.pressed << "\n" << sim.screen().rows.at(1);
    }
    EXPECT_EQ(sim.violations(), 0);
    sim.stop();
}

struct ERROR_CASE {
    const char *name;
    std::string config;
    std::vector<std::string> lines;  // each must appear in the output
};

// The daemon on the faulty file while the emulator shows the sound module of
// the fixture: it ends with status 1 and logs each of the case's lines
// ({config} standing for the file; the place of the key may follow the
// text). Its output in *out, if given.
void expect_refused(const ERROR_CASE &c, const std::string &config, const std::string &fixture,
                    std::string *out = nullptr)
{
    const PrivateConfig daemon(config);
    SimRun sim;
    ASSERT_TRUE(sim.start(FIXTURES + fixture + ".conf", {PROGRAM, "-F", "-f", daemon.path()})) << c.name;
    EXPECT_EQ(sim.wait_exit(8000), 1) << c.name << "\n" << sim.output();
    const std::string output = sim.output();
    if (out) *out = output;
    for (std::string line : c.lines) {
        const size_t at = line.find("{config}");
        if (at != std::string::npos) line.replace(at, 8, daemon.path());
        EXPECT_NE(output.find(line), std::string::npos) << c.name << ": " << line << "\n" << output;
    }
}

// A file whose only fault is in the display section: its layout is sound.
std::string display(const std::string &lines)
{
    return "Display 'Test'\nLayout 'Test'\nQuiet 1\nDisplay Test {\n    Driver 'HD44780'\n" + lines +
           "}\nWidget W {\n    class 'Text'\n    expression 'x'\n}\nLayout Test {\n    Row1.Col1 'W'\n}\n";
}

TEST(HD44780Errors, ConfigurationErrorsEndWithStatusOne)
{
    const ERROR_CASE cases[] = {
        {"bits",
         display("    Port '/dev/parport0'\n    Size '20x4'\n    Bits 6\n"),
         {"HD44780: bad Display:Test.Bits '6' from {config}, should be '4' or '8'", "HD44780: start display failed!"}},
        {"bus",
         display("    Port '/dev/parport0'\n    Size '20x4'\n    Bus 'spi'\n"),
         {"HD44780: bad Display:Test.Bus 'spi' from {config}, should be 'parport' or 'i2c' or 'gpio'"}},
        {"size",
         display("    Port '/dev/parport0'\n    Controllers 2\n    Size '20x5'\n"),
         {"HD44780: bad Display:Test.Size definition in {config}:", "HD44780: Size 20x5 should be 20x4"}},
        {"sizes",
         display("    Port '/dev/parport0'\n    Controllers 2\n    Size2 '20x2'\n"),
         {"HD44780: bad Display:Test.Size* definition in {config}:",
          "HD44780: either you specify the size for *all* controllers or for none."}},
        {"model",
         display("    Port '/dev/parport0'\n    Size '20x4'\n    Model 'KS0066'\n"),
         {"HD44780: Display:Test.Model 'KS0066' is unknown from {config}"}},
        {"model bus",
         display("    Bus 'i2c'\n    Port '/dev/i2c-1'\n    Device 39\n    Size '16x2'\n    Model 'LCM-162'\n"),
         {"HD44780: Model 'LCM-162' cannot be used on the i2c bus!"}},
        {"wiring",
         display("    Port '/dev/parport0'\n    Size '20x4'\n    Wire.ENABLE 'PIN1'\n"),
         {"HD44780: unknown signal <PIN1> for control line <ENABLE>",
          "HD44780: should be STROBE, AUTOFD, INIT, SLCTIN or GND", "HD44780: start display failed!"}},
        {"port",
         display("    Size '20x4'\n"),
         {"HD44780: no 'Display:Test.Port' entry from {config}", "HD44780: could not initialize parallel port!"}},
        {"i2c bits",
         display("    Bus 'i2c'\n    Port '/dev/i2c-1'\n    Device 39\n    Size '16x2'\n    Bits 8\n"),
         {"HD44780: bad Display:Test.Bits '8' from {config}, should be '4'"}},
    };
    for (const auto &c : cases) {
        ASSERT_NO_FATAL_FAILURE(expect_refused(c, c.config, "generic-20x4-8bit"));
    }
}

TEST(HD44780Busy, UseBusyWithRwOnGroundRunsOnDelays)
{
    SimRun sim;
    ASSERT_TRUE(
        sim.start_text(with_display_lines("generic-20x4-8bit", "    UseBusy 1\n"), {PROGRAM, "-F", "-f", "{config}"}));
    ASSERT_TRUE(sim.wait_for_text("generic 20x4 8-bit", 8000)) << sim.output();
    EXPECT_NE(sim.output().find("HD44780: busy-flag checking is impossible with RW wired to GND! (Display:"),
              std::string::npos)
        << sim.output();
    EXPECT_EQ(sim.violations(), 0);
    sim.stop();
}

TEST(HD44780List, DriverAndModels)
{
    SimRun sim;
    ASSERT_TRUE(sim.start_text(display("    Port '/dev/parport0'\n    Size '20x4'\n"), {PROGRAM, "-l"}));
    EXPECT_EQ(sim.wait_exit(5000), 0);
    EXPECT_NE(sim.output().find(
                  "available display drivers:\n   HD44780             : generic Noritake Soekris HD66712 LCM-162 \n"),
              std::string::npos)
        << sim.output();
}

// ---------------------------------------------------------------- runs across widgets

// 100 one-cell widgets side by side on a 40x4 of two controllers (rows 1 and
// 2 full, half of row 3), all showing the digit a file holds: each time the
// test changes it they change in one pass, and the bus carries a DDRAM
// address only where a controller's address counter does not already stand
// at the next cell: rows 1 and 2 are one run of addresses on the first
// controller (0x00-0x27, 0x40-0x67), whose counter then wraps to 0x00, where
// the next pass begins.
TEST(HD44780Runs, AdjacentWidgetsChangingTogetherShareTheirAddresses)
{
    char tmpl[] = "/tmp/vitrelune-runs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, digit = dir + "/digit";
    // Replaced whole, so no pass reads half a write.
    const auto set_digit = [&](char d) {
        std::ofstream(digit + ".new") << d << "\n";
        std::filesystem::rename(digit + ".new", digit);
    };
    set_digit('0');
    std::string text =
        "Display 'Test'\nLayout 'Test'\nQuiet 1\n"
        "Display Test {\n Driver 'HD44780'\n Port '/dev/parport0'\n Controllers 2\n"
        " Size '40x4'\n Wire.ENABLE2 'INIT'\n}\n";
    std::string layout = "Layout Test {\n";
    for (int i = 0; i < 100; i++) {
        const std::string name = "Digit" + std::to_string(i);
        text += "Widget " + name + " {\n class 'Text'\n expression file::readline('" + digit +
                "', 1)\n width 1\n update 500\n}\n";
        layout += " Row" + std::to_string(i / 40 + 1) + ".Col" + std::to_string(i % 40 + 1) + " '" + name + "'\n";
    }
    SimRun sim;
    ASSERT_TRUE(sim.start_text(text + layout + "}\n", {PROGRAM, "-F", "-f", "{config}"}));
    // Each change is made just after the pass that showed the last one, far
    // from the next pass, so a pass reads one digit in all its widgets.
    for (char d : std::string("01234")) {
        if (d != '0') set_digit(d);
        ASSERT_TRUE(sim.wait_for(
            [d](const SIM_SCREEN &s) {
                const std::string full(40, d);
                return s.rows.size() == 4 && s.rows[0] == full && s.rows[1] == full &&
                       s.rows[2].starts_with(full.substr(20));
            },
            8000))
            << d << "\n"
            << sim.output();
    }
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.output(), "");
    EXPECT_EQ(sim.violations(), 0);
    std::filesystem::remove_all(dir);

    // Each digit's output, from the first draw on: the cells that show it,
    // and the addresses set before them.
    std::map<int, std::pair<int, int>> cells_and_addresses;
    int addresses = -1;  // not counted before the first draw
    for (const auto &e : sim.events()) {
        if (e.type == "command" && e.kind == "ddram_address") {
            addresses = addresses < 0 ? 1 : addresses + 1;
        } else if (e.type == "data" && e.kind == "DDRAM" && addresses >= 0) {
            cells_and_addresses[e.value].first++;
            cells_and_addresses[e.value].second += addresses;
            addresses = 0;
        }
    }
    const std::map<int, std::pair<int, int>> expected = {
        {'0', {100, 2}}, {'1', {100, 1}}, {'2', {100, 1}}, {'3', {100, 1}}, {'4', {100, 1}}};
    EXPECT_EQ(cells_and_addresses, expected);
}

// ---------------------------------------------------------------- GPIO lines

int events_of(const SimRun &sim, const std::string &kind)
{
    int n = 0;
    for (const auto &e : sim.events()) n += e.kind == kind;
    return n;
}

// Each GPIO display logs nothing at all; where it reads the busy flag the
// reads happen (and a 4-bit read out of step would be a violation), and an
// active-low backlight is lit by a low line.
TEST(HD44780Gpio, DisplaysLogNothingAndReadTheBusyFlagWhereAsked)
{
    const struct {
        const char *fixture;
        const char *first_row;
        bool busy;
        bool backlight;
    } cases[] = {
        {"gpio-16x2-4bit", "gpio 16x2", false, true},  // no backlight line: always lit
        {"gpio-20x4-8bit-busy", "gpio 8-bit busy", true, true},
        {"gpio-dual-40x4-4bit-busy", "controller one row one", true, true},
    };
    for (const auto &c : cases) {
        SimRun sim;
        ASSERT_TRUE(sim.start(FIXTURES + c.fixture + ".conf", {PROGRAM, "-F", "-f", "{config}"})) << c.fixture;
        ASSERT_TRUE(sim.wait_for_text(c.first_row, 8000)) << c.fixture << "\n" << sim.output();
        EXPECT_EQ(sim.screen().backlight, c.backlight) << c.fixture;
        EXPECT_EQ(sim.stop(), 0) << c.fixture;
        EXPECT_EQ(sim.output(), "") << c.fixture;
        EXPECT_EQ(sim.violations(), 0) << c.fixture;
        EXPECT_EQ(events_of(sim, "GET_VALUES") > 0, c.busy) << c.fixture;
        EXPECT_EQ(events_of(sim, "GPIO_V2_GET_LINE"), 1) << c.fixture;  // one request for every line
    }
}

TEST(HD44780Gpio, BacklightFollowsTheFunctionOnAnActiveLowLine)
{
    std::string text = fixture_text("gpio-20x4-8bit-busy");
    text.replace(text.find("expression L2"), 13, "expression LCD::backlight(0) . 'dark'");
    SimRun sim;
    ASSERT_TRUE(sim.start_text(text, {PROGRAM, "-F", "-f", "{config}"}));
    ASSERT_TRUE(sim.wait_for(
        [](const SIM_SCREEN &s) { return s.rows.size() == 4 && trimmed(s.rows[1]) == "0dark" && !s.backlight; }, 8000))
        << sim.output();
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.output(), "");
}

TEST(HD44780Gpio, ALineAnotherProgramHoldsIsNamed)
{
    SIM_RUN_OPTIONS held;
    held.gpio_held = 21;
    SimRun sim;
    ASSERT_TRUE(sim.start(FIXTURES + "gpio-16x2-4bit.conf", {PROGRAM, "-F", "-f", "{config}"}, held));
    EXPECT_EQ(sim.wait_exit(8000), 1) << sim.output();
    const std::string want =
        "HD44780: line 21 ('GPIO21') of /dev/gpiochip0 is in use by 'another-program' "
        "(Display:Test.Wire.ENABLE, " +
        sim.dir() + "/config.conf:6)\nHD44780: start display failed!\n";
    EXPECT_EQ(sim.output(), want);
}

TEST(HD44780Gpio, WiringErrorsEndWithStatusOne)
{
    const ERROR_CASE cases[] = {
        {"no label",
         "    Port 'pinctrl-bcm2711'\n",
         {"HD44780: no GPIO chip is labelled 'pinctrl-bcm2711' (chips here: "}},
        {"no chip",
         "    Port '/dev/gpiochip9'\n",
         {"HD44780: cannot open GPIO chip /dev/gpiochip9: No such file or directory; ls /dev/gpiochip* lists the "
          "chips this kernel has (Display:Test.Port, {config}:8)"}},
        {"line number",
         "    Wire.RS 60\n",
         {"HD44780: line 60 does not exist on /dev/gpiochip0 ('vitrelune-sim' has lines 0..53) "
          "(Display:Test.Wire.RS, {config}:8)"}},
        {"line name",
         "    Wire.DB4 'GPIO99'\n",
         {"HD44780: no line is named 'GPIO99' on /dev/gpiochip0 ('vitrelune-sim') (Display:Test.Wire.DB4, "
          "{config}:8)"}},
        {"twice",
         "    Wire.ENABLE 'GPIO20'\n",
         {"HD44780: line 20 is Wire.RS already (Display:Test.Wire.ENABLE, {config}:8)"}},
        {"twice by number",
         "    Wire.DB7 20\n",
         {"HD44780: line 20 is Wire.RS already (Display:Test.Wire.DB7, {config}:8)"}},
        {"8-bit data",
         "    Bits 8\n",
         {"HD44780: the display needs this line (8-bit mode, 1 controller(s)) (Display:Test.Wire.DB0, {config}:6)"}},
        {"second enable",
         "    Controllers 2\n    Size '16x4'\n",
         {"HD44780: the display needs this line (4-bit mode, 2 controller(s)) (Display:Test.Wire.ENABLE2, "
          "{config}:6)"}},
        {"active low",
         "    Wire.RS '-20'\n",
         {"HD44780: '-20': only Wire.BACKLIGHT may be active-low (a leading '-') (Display:Test.Wire.RS, {config}:8)"}},
        {"model", "    Model 'LCM-162'\n", {"HD44780: Model 'LCM-162' cannot be used on the gpio bus!"}},
    };
    for (const auto &c : cases) {
        std::string out;
        ASSERT_NO_FATAL_FAILURE(
            expect_refused(c, with_display_lines("gpio-16x2-4bit", c.config), "gpio-16x2-4bit", &out));
        EXPECT_EQ(count_of(out, "\n"), c.config.find("Model") == std::string::npos ? 2 : 1) << c.name << "\n" << out;
    }
}

// A parallel port in 4-bit mode cannot read: RW and E are data lines, which
// the read turns into inputs. UseBusy is refused at start, nothing times out.
TEST(HD44780Busy, FourBitParallelPortRefusesBusyFlagChecking)
{
    SimRun sim;
    ASSERT_TRUE(sim.start(FIXTURES + "soekris-20x2-4bit-busy.conf", {PROGRAM, "-F", "-f", "{config}"}));
    ASSERT_TRUE(sim.wait_for_text("soekris 4-bit busy", 8000)) << sim.output();
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(
        sim.output(),
        "HD44780: busy-flag checking is impossible in 4 bit mode on the parallel port: RW and "
        "ENABLE share the data lines, which a read turns into inputs; using fixed delays (Display:Test.UseBusy, " +
            sim.dir() + "/config.conf:12)\n");
    EXPECT_EQ(events_of(sim, "PPDATADIR"), 1);  // the resting state only: no read was tried
    EXPECT_EQ(sim.violations(), 0);
}

// ---------------------------------------------------------------- the kernel's /dev/lcd

// Only the kernel's sequences reach the device (an unknown one would be a
// violation), one write per change, and nothing is logged.
TEST(Charlcd, WritesOnlyTheKernelsSequences)
{
    SimRun sim;
    ASSERT_TRUE(sim.start(FIXTURES + "charlcd-20x4.conf", {PROGRAM, "-F", "-f", "{config}"}));
    ASSERT_TRUE(sim.wait_for_text("fourth row", 8000)) << sim.output();
    EXPECT_TRUE(sim.screen().backlight);
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.output(), "");
    EXPECT_EQ(sim.violations(), 0);
    int generators = 0, positions = 0;
    for (const auto &e : sim.events()) {
        generators += e.kind == "generator";
        positions += e.kind == "gotoxy";
    }
    EXPECT_GE(generators, 2);  // the bar's partial cell and the bell
    EXPECT_GE(positions, 4);   // at least one run per row
}

// ---------------------------------------------------------------- the check

// vitrelune -t reads the GPIO and /dev/lcd keys as a start does, opening
// nothing: a good file is silent, a wrong key is named with its line.
TEST(HD44780Gpio, CheckModeReadsTheKeysWithoutTheChip)
{
    const struct {
        const char *name;
        std::string fixture, lines;
        int status;
        std::string err;  // with @ for the file
    } cases[] = {
        {"gpio", "gpio-20x4-8bit-busy", "", 0, ""},
        {"charlcd", "charlcd-20x4", "", 0, ""},
        {"active low", "gpio-16x2-4bit", "    Wire.RS '-20'\n", 1,
         "@:8: Display:Test.Wire.RS: HD44780: '-20': only Wire.BACKLIGHT may be active-low (a leading '-')\n"},
        {"twice", "gpio-16x2-4bit", "    Wire.DB7 20\n", 1,
         "@:8: Display:Test.Wire.DB7: HD44780: line 20 is Wire.RS already\n"},
        {"charlcd bus key", "charlcd-20x4", "    Bits 4\n", 0, "@:9: Display:Test.Bits: unknown key, ignored\n"},
    };
    for (const auto &c : cases) {
        EntryDir dir;
        const std::string text = c.lines.empty() ? fixture_text(c.fixture) : with_display_lines(c.fixture, c.lines);
        const std::string conf = dir.config(text);
        const ENTRY_RUN r = run_vitrelune({"-t", "-f", conf});
        std::string err = c.err;
        for (size_t at; (at = err.find('@')) != std::string::npos;) err.replace(at, 1, conf);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err, err) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

}  // namespace
