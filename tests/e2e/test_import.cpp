// vitrelune-import on LCDd.conf files: every result passes the daemon's
// check without a word, each setting left behind is named on standard error
// and in the file, what cannot be driven is refused with nothing written;
// and LCDd itself, given the original file, runs the emulated display wired
// as the imported configuration describes it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

const std::string IMPORT = VITRELUNE_BINARY_DIR "/import/vitrelune-import";
const std::string FIXTURES = VITRELUNE_FIXTURES "/import/";
const char DEBIAN_LCDD_CONF[] = "/etc/LCDd.conf";
const char LCDD[] = "/usr/sbin/LCDd";

// Runs program with args, its output into files of dir: no pipe to drain.
ENTRY_RUN run(const TempDir &dir, const std::vector<std::string> &args)
{
    ENTRY_RUN r;
    const std::string out = dir.path("stdout"), err = dir.path("stderr");
    pid_t child = fork();
    if (child == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, STDOUT_FILENO);
        dup2(e, STDERR_FILENO);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

struct IMPORT_CASE {
    const char *name;
    std::string file;
    std::vector<std::string> expect;  // lines the result must hold, as written
    std::vector<std::string> notes;   // on standard error, each after "vitrelune-import: FILE:"
};

const IMPORT_CASE Imports[] = {
    {"i2c_lcdd_map",
     FIXTURES + "i2c-default.conf",
     {"    Bus 'i2c'", "    Port '/dev/i2c-1'", "    Device 32                   # 0x20", "    Size '16x2'",
      "    Wire.DB4 'DB0'              # P0", "    Wire.RS 'DB4'               # P4",
      "    Wire.BACKLIGHT '-DB7'       # P7", "    Listen '127.0.0.1'", "    Port 13666", "    WaitTime 5",
      "    TitleSpeed 7", "    Heartbeat 'off'", "    width 16", "    height 2"},
     {"10: [server] ReportToSyslog=yes: messages go to syslog; vitrelune -v, -vv chooses the detail",
      "14: [menu] MenuKey=Escape: the server's menu keys are not read from here",
      "7: [server] Backlight=open: the Clients section has no Backlight; the Display section's Backlight sets "
      "the light"}},
    {"i2c_known_board",
     FIXTURES + "i2c-custom-lines.conf",
     {"    Port '/dev/i2c-0'", "    Device 63                   # 0x3f",
      "    Backpack 'pcf8574-d4-d7-e-rw-rs-bl' # the map of LCDd's i2c lines", "    Backlight 1"},
     {}},
    {"i2c_backlight_inverted",
     FIXTURES + "i2c-inverted.conf",
     {"    Device 39                   # 0x27", "    Wire.BACKLIGHT 'DB7'        # P7", "    Backlight 1"},
     {}},
    {"parport_4bit_two_controllers",
     FIXTURES + "parport-4bit-40x4.conf",
     {"    Bus 'parport'", "    Controllers 2", "    Size1 '40x2'", "    Size2 '40x2'", "    Bits 4",
      "    Wire.RS 'DB4'", "    Wire.ENABLE 'DB6'", "    Wire.ENABLE2 'DB7'", "    Charset 'A02'", "    Port 13667",
      "    WaitTime 8", "    TitleSpeed 3"},
     {"17: [hd44780] Backlight=yes: the backlight switch is on D5 (pin 7), a data line",
      "10: [server] Hello=  Welcome to: the greeting is vitrelune's own",
      "11: [server] Hello=   LCDproc!: the greeting is vitrelune's own",
      "22: [hd44780] KeyMatrix_4_1=Enter: a keypad is read on the LCM-162 only"}},
    {"parport_8bit_extended",
     FIXTURES + "parport-8bit-20x4.conf",
     {"    Bits 8", "    Wire.RS 'STROBE'", "    Wire.RW 'AUTOFD'", "    Wire.ENABLE 'INIT'",
      "    Wire.BACKLIGHT 'SLCTIN'", "    Backlight 1",
      "    Model 'HD66712'             # extended mode: 32 addresses a row", "    WaitTime 4", "    Heartbeat 'on'"},
     {"13: [hd44780] OutputPort=yes: the output port's wiring is not documented",
      "4: [server] Backlight=on: the Clients section has no Backlight"}},
    {"parport_winamp",
     FIXTURES + "parport-winamp-16x2.conf",
     {"    Bits 8", "    Wire.RS 'INIT'", "    Wire.RW 'AUTOFD'", "    Wire.ENABLE 'STROBE'",
      "    Wire.BACKLIGHT 'SLCTIN'"},
     {"11: [HD44780] RefreshDisplay=5: the display is rewritten only where it changes"}},
    {"lcm162_keypad",
     FIXTURES + "lcm162.conf",
     {"    Model 'LCM-162'             # fixed wiring, 8-bit, its keypad on the status lines", "    UseBusy 1",
      "    Size '16x2'"},
     {"4: [server] ToggleRotateKey=Enter: the server itself takes no keys"}},
    {"odd_values",
     FIXTURES + "odd-values.conf",
     {"    Port '/dev/i2c-1\\\\'"},
     {"5: [server] Hello=" + std::string(150, 'x') + " " + std::string(150, 'y') +
      ": the greeting is vitrelune's own"}},
    // As Debian installs it: no Driver, so LCDd's hd44780 defaults.
    {"debian_installed",
     DEBIAN_LCDD_CONF,
     {"    Bus 'parport'", "    Size '20x4'", "    Bits 4", "    Wire.RS 'DB4'"},
     {" [server] names no Driver, so LCDd shows its screens in a terminal (curses)"}},
};

class Import : public testing::TestWithParam<IMPORT_CASE> {};

TEST_P(Import, ResultPassesTheCheckAndNamesWhatIsLeft)
{
    const IMPORT_CASE &c = GetParam();
    if (access(c.file.c_str(), R_OK) != 0) GTEST_SKIP() << c.file << " is not here (Debian's lcdproc package)";
    TempDir dir;
    const std::string result = dir.path("vitrelune.conf");
    const ENTRY_RUN r = run(dir, {IMPORT, "-o", result, c.file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    struct stat st;
    ASSERT_EQ(stat(result.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string text = read_file(result);
    std::string heading = text;  // with each note's comment lines joined
    for (size_t at; (at = heading.find("\n#     ")) != std::string::npos;) heading.replace(at, 7, " ");
    const std::vector<std::string> lines = lines_of(text);
    for (const std::string &want : c.expect)
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\nin:\n" << text;
    // Each message names the file, and the file's heading holds each one.
    for (const std::string &l : lines_of(r.err)) {
        const std::string head = "vitrelune-import: " + c.file + ":";
        ASSERT_EQ(l.rfind(head, 0), 0u) << l;
        const std::string rest = l.substr(head.size());
        const size_t colon = rest.find(": ");
        const std::string note = rest[0] == ' ' ? rest.substr(1) : "line " + rest.substr(0, colon) + rest.substr(colon);
        EXPECT_NE(heading.find("#   " + note + "\n"), std::string::npos) << note << "\nin:\n" << text;
    }
    for (const std::string &n : c.notes)
        EXPECT_NE(r.err.find("vitrelune-import: " + c.file + ":" + n), std::string::npos) << n << "\nin:\n" << r.err;
    const ENTRY_RUN check = run_vitrelune({"-t", "-f", result});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(without_absent_devices(check.err), "") << text;
    // Standard output carries the same configuration.
    EXPECT_EQ(run(dir, {IMPORT, c.file}).out, text);
}

INSTANTIATE_TEST_SUITE_P(LcddConf, Import, testing::ValuesIn(Imports),
                         [](const testing::TestParamInfo<IMPORT_CASE> &i) { return std::string(i.param.name); });

struct REFUSAL_CASE {
    const char *name;
    const char *lcdd_conf;
    const char *message;  // standard error after "vitrelune-import: FILE:"
};

const REFUSAL_CASE Refusals[] = {
    {"serial_lpt", "[server]\nDriver=hd44780\n[hd44780]\nConnectionType=serialLpt\n",
     "4: [hd44780] ConnectionType=serialLpt: vitrelune drives 4bit, 8bit, winamp, lcm162 and i2c; nothing written\n"},
    {"usb_adapter", "[server]\nDriver=hd44780\n[hd44780]\nConnectionType=lcd2usb\nSize=16x2\n",
     "4: [hd44780] ConnectionType=lcd2usb: vitrelune drives 4bit, 8bit, winamp, lcm162 and i2c; nothing written\n"},
    {"other_driver", "[server]\nDriver=CFontzPacket\n",
     "2: [server] Driver=CFontzPacket: vitrelune drives HD44780 displays (Driver=hd44780); nothing written\n"},
    {"two_signals_on_one_output",
     "[server]\nDriver=hd44780\n[hd44780]\nConnectionType=i2c\ni2c_line_BL=0x80\ni2c_line_D7=0x80\n",
     "6: [hd44780] i2c_line_D7 shares output P7 with another signal; nothing written\n"},
    {"pca9554", "[server]\nDriver=hd44780\n[hd44780]\nConnectionType=i2c\nPort=0x120\n",
     "5: [hd44780] Port=0x120: a PCA9554 (address bit 8 set); vitrelune drives the PCF8574 and the MCP23008; "
     "nothing written\n"},
    {"beyond_one_controller", "[server]\nDriver=hd44780\n[hd44780]\nConnectionType=4bit\nSize=40x4\n",
     "5: [hd44780] Size=40x4: a controller addresses at most 40 columns, 4 rows and 80 characters (40x4); a display "
     "of several controllers gives their rows in vspan; nothing written\n"},
    {"one_of_several_controllers_too_wide",
     "[server]\nDriver=hd44780\n[hd44780]\nConnectionType=4bit\nSize=41x4\nvspan=2,2\n",
     "6: [hd44780] vspan=2,2, controller 1: a controller addresses at most 40 columns, 4 rows and 80 characters "
     "(41x2); nothing written\n"},
    {"reserved_i2c_address", "[server]\nDriver=hd44780\n[hd44780]\nConnectionType=i2c\nPort=0x78\n",
     "5: [hd44780] Port=0x78: expected an I2C address from 0x03 to 0x77, such as 0x27; nothing written\n"},
    {"single_quote", "[server]\nDriver=hd44780\n[hd44780]\nConnectionType=i2c\nDevice=/dev/i2c-'1\n",
     "5: [hd44780] Device=/dev/i2c-'1: a text of vitrelune's cannot hold a single quote; nothing written\n"},
    // The later of two lines holds: an empty one leaves no device to open.
    {"empty_device", "[server]\nDriver=hd44780\n[hd44780]\nConnectionType=i2c\nDevice=/dev/i2c-1\nDevice=\n",
     "6: [hd44780] Device=: expected a device path such as /dev/i2c-1; nothing written\n"},
    {"not_lcdd_conf", "Display LCD {\n", "1: expected Key=Value, a [section] or a comment\n"},
};

class ImportRefusal : public testing::TestWithParam<REFUSAL_CASE> {};

TEST_P(ImportRefusal, SaysWhyAndWritesNothing)
{
    const REFUSAL_CASE &c = GetParam();
    TempDir dir;
    const std::string source = dir.path("LCDd.conf"), result = dir.path("vitrelune.conf");
    std::ofstream(source) << c.lcdd_conf;
    const ENTRY_RUN r = run(dir, {IMPORT, "-o", result, source});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "vitrelune-import: " + source + ":" + c.message);
    EXPECT_NE(access(result.c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(LcddConf, ImportRefusal, testing::ValuesIn(Refusals),
                         [](const testing::TestParamInfo<REFUSAL_CASE> &i) { return std::string(i.param.name); });

TEST(ImportUsage, HelpOnStandardOutputMistakesOnStandardError)
{
    TempDir dir;
    const ENTRY_RUN help = run(dir, {IMPORT, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: vitrelune-import [-o FILE] LCDD.CONF\n", 0), 0u) << help.out;
    for (const std::vector<std::string> &wrong :
         {std::vector<std::string>{IMPORT}, {IMPORT, "-x", "a"}, {IMPORT, "a", "b"}, {IMPORT, "a", "-o"}}) {
        const ENTRY_RUN r = run(dir, wrong);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, help.out);
    }
    const ENTRY_RUN missing = run(dir, {IMPORT, dir.path("none.conf")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "vitrelune-import: " + dir.path("none.conf") + ": No such file or directory\n");
}

// ------------------------------------------------ LCDd on the imported wiring

// An LCDd.conf with its [server] settings for a run under a test: in the
// foreground, logging to standard error, on its own port.
std::string for_test(const std::string &lcdd_conf, int port)
{
    static const char *const Replaced[] = {"DriverPath", "Foreground", "ReportToSyslog", "Port", "User"};
    std::string out, section;
    for (const std::string &l : lines_of(lcdd_conf)) {
        if (l.size() > 2 && l[0] == '[') section = l;
        bool replaced = false;
        for (const char *key : Replaced) replaced |= section == "[server]" && l.rfind(std::string(key) + "=", 0) == 0;
        if (!replaced) out += l + "\n";
        if (l == "[server]")
            out += "DriverPath=/usr/lib/x86_64-linux-gnu/lcdproc/\nForeground=yes\nReportToSyslog=no\nPort=" +
                   std::to_string(port) + "\n";
    }
    return out;
}

struct CROSS_CASE {
    const char *name;
    const char *fixture;   // an i2c LCDd.conf
    const char *greeting;  // what LCDd shows first on that display
};

const CROSS_CASE Crosses[] = {
    {"lcdd_map", "i2c-default.conf", "HD44780 16x2"},
    {"known_board", "i2c-custom-lines.conf", "HD44780 20x4"},
    {"backlight_inverted", "i2c-inverted.conf", "HD44780 20x4"},
};

class ImportedWiring : public testing::TestWithParam<CROSS_CASE> {};

// The emulator takes its wiring from the imported file; LCDd drives it as
// the original file says. Its greeting, then its server screen on a lit
// display, show both agree. (LCDd switches the backlight on with its first
// screen, not before.)
TEST_P(ImportedWiring, CarriesLcddOntoTheSameDisplay)
{
    if (access(LCDD, X_OK) != 0) GTEST_SKIP() << "Debian's lcdproc package is not installed";
    const CROSS_CASE &c = GetParam();
    TempDir dir;
    const std::string fixture = FIXTURES + c.fixture;
    const ENTRY_RUN imported = run(dir, {IMPORT, fixture});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::string lcdd = for_test(read_file(fixture), free_port());
    SimRun sim;
    std::ofstream(sim.dir() + "/LCDd.conf") << lcdd;
    ASSERT_TRUE(sim.start_text(imported.out, {LCDD, "-f", "-c", "{dir}/LCDd.conf"}));
    EXPECT_TRUE(sim.wait_for_text(c.greeting, 10000)) << rows_of(sim.screen()) << sim.output();
    EXPECT_TRUE(sim.wait_for_text("Cli", 10000)) << rows_of(sim.screen());  // "Clients: 0", or "Cli: 0" on 16x2
    EXPECT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return s.backlight; }, 5000));
    EXPECT_EQ(sim.stop(SIGTERM, 5000), 0) << sim.output();
    EXPECT_EQ(sim.screen().violations, 0);
}

INSTANTIATE_TEST_SUITE_P(Lcdd, ImportedWiring, testing::ValuesIn(Crosses),
                         [](const testing::TestParamInfo<CROSS_CASE> &i) { return std::string(i.param.name); });

}  // namespace
