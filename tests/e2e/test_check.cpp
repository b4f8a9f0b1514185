// The configuration check (vitrelune -t): ordinary mistakes in a file, each
// with the exact lines and exit status the check gives; the same files
// through a real start on the emulator, which must now stop before the
// display is touched or warn; every shipped configuration passing in
// silence; and a reload that keeps a working display when the new file is
// broken.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sim/sim_run.h"
#include "unit/base/core_test_util.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

// A sound 16x2 I2C backpack. Line numbers matter: the expected messages name them.
const char *const BASE =
    "Display 'LCD'\n"                                                  // 1
    "Layout 'Main'\n"                                                  // 2
    "Display LCD {\n"                                                  // 3
    "    Driver 'HD44780'\n"                                           // 4
    "    Bus 'i2c'\n"                                                  // 5
    "    Port '/dev/i2c-1'\n"                                          // 6
    "    Device 39\n"                                                  // 7
    "    Size '16x2'\n"                                                // 8
    "    Bits 4\n"                                                     // 9
    "    Wire {\n"                                                     // 10
    "        RS 'DB0'\n"                                               // 11
    "        RW 'DB1'\n"                                               // 12
    "        ENABLE 'DB2'\n"                                           // 13
    "        BACKLIGHT 'DB3'\n"                                        // 14
    "        DB4 'DB4'\n"                                              // 15
    "        DB5 'DB5'\n"                                              // 16
    "        DB6 'DB6'\n"                                              // 17
    "        DB7 'DB7'\n"                                              // 18
    "    }\n"                                                          // 19
    "}\n"                                                              // 20
    "Widget Memory {\n"                                                // 21
    "    class 'Text'\n"                                               // 22
    "    expression 'Mem ' . floor(meminfo('MemAvailable') / 1024)\n"  // 23
    "    width 16\n"                                                   // 24
    "}\n"                                                              // 25
    "Layout Main {\n"                                                  // 26
    "    Row1.Col1 'Memory'\n"                                         // 27
    "}\n";                                                             // 28

// The base with one piece of text replaced (an empty from: text appended).
std::string edited(const std::string &from, const std::string &to)
{
    std::string text = BASE;
    if (from.empty()) return text + to;
    const size_t at = text.find(from);
    if (at == std::string::npos)
        ADD_FAILURE() << "not in the base: " << from;
    else
        text.replace(at, from.size(), to);
    return text;
}

void replace_all(std::string *text, const std::string &from, const std::string &to)
{
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

enum { RUNS, FAILS, FAILS_EARLY };

struct BROKEN {
    const char *name;
    std::string from, to;
    int status;
    std::string err;          // exactly; @ stands for the file
    int start;                // what a real start now does: RUNS, FAILS (status 1), FAILS_EARLY (before the display)
    std::string append = "";  // added at the end as well
    std::string placed = "";  // a second row of the layout
};

// The whole file of a case.
std::string broken_text(const BROKEN &b)
{
    std::string text = edited(b.from, b.to) + b.append;
    if (!b.placed.empty()) {
        const std::string first = "    Row1.Col1 'Memory'\n";
        text.insert(text.find(first) + first.size(), "    " + b.placed + "\n");
    }
    return text;
}

// Lines of the check that several cases share.
std::string bad_size(const std::string &size)
{
    return "@:8: Display:LCD.Size: HD44780: bad Display:LCD.Size '" + size +
           "' from @, should be columns x rows in quotes such as '16x2'\n";
}
std::string beyond_a_controller(const std::string &size)
{
    return "@:8: Display:LCD.Size: HD44780: bad Display:LCD.Size '" + size +
           "' from @, a controller addresses at most 40 columns, 4 rows and 80 characters (controller 1 would have " +
           size + ")\n";
}
std::string no_such_driver(const std::string &driver)
{
    return "@:4: Display:LCD.Driver: drv_init(" + driver +
           ") failed: no such driver, should be 'HD44780', 'charlcd', 'OLED', 'image'\n";
}
const std::string PLACES_NO_WIDGET =
    "@:2: Layout: layout 'Main' places no widget, should have entries such as Row1.Col1 'Name'\n";

const BROKEN Broken[] = {
    {"misspelt Size", "Size '16x2'", "Szie '16x2'", 1,
     "@:3: Display:LCD.Size: HD44780: no 'Display:LCD.Size' entry from @, should be columns x rows such as '16x2'\n"
     "@:8: Display:LCD.Szie: unknown key, ignored (did you mean 'Size'?)\n",
     FAILS_EARLY},
    {"Size without quotes", "Size '16x2'", "Size 16x2", 1,
     "@:8: Display:LCD.Size: Evaluator: syntax error in <16x2>: garbage <x2>\n" + bad_size("16x2"), FAILS_EARLY},
    {"Size with an equals sign", "Size '16x2'", "Size = '16x2'", 1,
     "@:8: Display:LCD.Size: Evaluator: syntax error in <= '16x2'>: <=>: '=' at column 1 stands where an operand "
     "belongs\n"
     "@:8: Display:LCD.Size: Evaluator: syntax error in <= '16x2'>: garbage <16x2>\n" +
         bad_size("= '16x2'"),
     FAILS_EARLY},
    {"Size as a word", "Size '16x2'", "Size sixteen", 1, bad_size("sixteen"), FAILS_EARLY},
    {"Size beyond the format", "Size '16x2'", "Size '16x2x'", 1, bad_size("16x2x"), FAILS_EARLY},
    {"no such layout section", "Layout 'Main'", "Layout 'Mian'", 1,
     "@:2: Layout: layout 'Mian': no section 'Layout Mian { ... }' in @\n", FAILS_EARLY},
    {"no Layout key", "Layout 'Main'\n", "", 1, "@: Layout: missing 'Layout' entry in @!\n", FAILS_EARLY},
    {"unknown driver", "Driver 'HD44780'", "Driver 'Foo'", 1, no_such_driver("Foo"), FAILS_EARLY},
    {"driver in the wrong case", "Driver 'HD44780'", "Driver 'hd44780'", 1, no_such_driver("hd44780"), FAILS_EARLY},
    {"no such display section", "Display 'LCD'", "Display 'LDC'", 1,
     "@:1: Display: missing 'Display:LDC.Driver' entry in @! There is no section 'Display LDC { ... }'\n", FAILS_EARLY},
    {"misspelt Device", "Device 39", "Devcie 39", 1,
     "@:3: Display:LCD.Device: HD44780: no 'Display:LCD.Device' entry from @\n"
     "@:7: Display:LCD.Devcie: unknown key, ignored (did you mean 'Device'?)\n",
     FAILS_EARLY},
    {"Device outside the 7-bit range", "Device 39", "Device 0x80", 1,
     "@:7: Display:LCD.Device: HD44780: bad Display:LCD.Device '128' from @, should be a 7-bit address "
     "0x03..0x77 such as 0x27, or 'auto'\n",
     FAILS_EARLY},
    {"unknown character set", "    Bits 4\n", "    Bits 4\n    Charset 'Latin1'\n", 1,
     "@:10: Display:LCD.Charset: unknown character set 'Latin1', expected 'A00', 'A02' or 'raw'\n", FAILS_EARLY},
    {"misspelt expression", "    expression 'Mem '", "    expresion 'Mem '", 1,
     "@:21: Widget:Memory.expression: widget Widget:Memory has no expression, should have an entry such as "
     "expression 'Hello'\n"
     "@:23: Widget:Memory.expresion: unknown key, ignored (did you mean 'expression'?)\n",
     RUNS},
    {"widget without a section", "Row1.Col1 'Memory'", "Row1.Col1 'Memroy'", 1,
     "@:27: Layout:Main.Row1.Col1: error: widget 'Memroy' has no section, should be defined as Widget Memroy { "
     "class ... }\n" +
         PLACES_NO_WIDGET,
     FAILS},
    {"missing closing brace", "meminfo('MemAvailable') / 1024)", "meminfo('MemAvailable' / 1024)", 1,
     "@:23: Widget:Memory.expression: Evaluator: missing closing brace in <'Mem ' . floor(meminfo('MemAvailable' / "
     "1024)>: ',' or ')' expected at the end\n",
     RUNS},
    // Reported once, where the expression is compiled.
    {"unknown function", "floor(meminfo('MemAvailable') / 1024)", "flor(meminfo('MemAvailable') / 1024)", 1,
     "@:23: Widget:Memory.expression: Evaluator: unknown function 'flor' in <'Mem ' . flor(meminfo('MemAvailable') / "
     "1024)>\n",
     RUNS},
    {"three controllers on I2C", "Size '16x2'", "Size '16x3'\n    Controllers 3", 1,
     "@:9: Display:LCD.Controllers: HD44780: the I2C bus has enable lines for 2 controllers (Wire.ENABLE, "
     "Wire.ENABLE2), not 3\n",
     FAILS_EARLY},
    {"rows that do not divide among the controllers", "Size '16x2'", "Size '16x2'\n    Controllers 3", 1,
     "@:8: Display:LCD.Size: HD44780: bad Display:LCD.Size definition in @:\n"
     "@:8: Display:LCD.Size: HD44780: Size 16x2 should be 16x0: the rows must divide evenly among the 3 Controllers "
     "(Display:LCD.Controllers, @:9)\n",
     FAILS_EARLY},
    {"second controller without its enable line", "Size '16x2'", "Size '16x4'\n    Controllers 2", 1,
     "@:3: Display:LCD.Wire.ENABLE2: HD44780: 2 controllers need Wire.ENABLE2 on an output, not GND\n", FAILS_EARLY},
    {"backlight on the enable line", "BACKLIGHT 'DB3'", "BACKLIGHT 'DB2'", 1,
     "@:14: Display:LCD.Wire.BACKLIGHT: HD44780: Wire.BACKLIGHT and Wire.ENABLE are on the same output, each signal "
     "needs its own\n",
     FAILS_EARLY},
    {"8 bits on I2C", "Bits 4", "Bits 8", 1,
     "@:9: Display:LCD.Bits: HD44780: bad Display:LCD.Bits '8' from @, should be '4'\n", FAILS_EARLY},
    {"unknown model", "    Bus 'i2c'", "    Model 'KS0066'\n    Bus 'i2c'", 1,
     "@:5: Display:LCD.Model: HD44780: Display:LCD.Model 'KS0066' is unknown from @\n", FAILS_EARLY},
    {"unknown signal", "RS 'DB0'", "RS 'DB9'", 1,
     "@:11: Display:LCD.Wire.RS: HD44780: unknown signal <DB9> for wire <RS>\n"
     "@:11: Display:LCD.Wire.RS: HD44780: should be DB0..7 or GND\n",
     FAILS_EARLY},
    {"widget class without quotes", "class 'Text'", "class Text", 1,
     "@:22: Widget:Memory.class: bad 'Widget:Memory.class' value Text in @: it is empty as an expression, a text is "
     "written in quotes: 'Text'\n" +
         PLACES_NO_WIDGET,
     FAILS},
    {"unknown widget class", "class 'Text'", "class 'Txet'", 1,
     "@:22: Widget:Memory.class: widget 'Memory': class 'Txet' not supported\n" + PLACES_NO_WIDGET, FAILS},
    {"icon without a bitmap", "Bits 4", "Bits 4\n    Icons 1", 1,
     "@:31: Widget:Heart.Bitmap.Row1: widget Widget:Heart has no bitmap, should have Bitmap.Row1 .. Row8\n", RUNS,
     "Widget Heart {\n    class 'Icon'\n}\n", "Row2.Col16 'Heart'"},
    {"variable that does not evaluate", "", "Variables {\n    half (1 + \n}\n", 1,
     "@:30: Variables.half: Evaluator: syntax error in <(1 +>: <>: nothing follows '+' at column 4\n"
     "@:30: Variables.half: Evaluator: unbalanced parentheses in <(1 +>: ')' expected at the end\n",
     RUNS},
    // A value beyond its range is an error although a start goes on with the limit.
    {"client port and table beyond their range", "", "Clients {\n    Port 99999\n    MaxClients 100000\n}\n", 1,
     "@:31: Clients.Port: bad 'Clients.Port' value '99999' in @, maximum is 65535\n"
     "@:32: Clients.MaxClients: bad 'Clients.MaxClients' value '100000' in @, maximum is 48\n",
     RUNS, "Widget Area {\n    class 'Clients'\n    width 16\n    height 1\n}\n", "Row2.Col1 'Area'"},
    {"text width beyond its range", "width 16", "width 2147483647", 1,
     "@:24: Widget:Memory.width: bad 'Widget:Memory.width' value '2147483647' in @, maximum is 1024\n", RUNS},
    {"bar length beyond its range", "", "Widget Bar {\n    class 'Bar'\n    expression 50\n    length 2147483647\n}\n",
     1, "@:33: Widget:Bar.length: bad 'Widget:Bar.length' value '2147483647' in @, maximum is 1024\n", RUNS, "",
     "Row2.Col1 'Bar'"},
    // A word where a number belongs: the start goes on with the default.
    {"numeric key given a word", "    Bits 4\n", "    Bits 4\n    Backlight on\n", 1,
     "@:10: Display:LCD.Backlight: bad 'Display:LCD.Backlight' value 'on' in @, should be a number\n", RUNS},
    {"bar length in words", "", "Widget Bar {\n    class 'Bar'\n    expression 50\n    length twelve\n}\n", 1,
     "@:33: Widget:Bar.length: bad 'Widget:Bar.length' value 'twelve' in @, should be a number\n", RUNS, "",
     "Row2.Col1 'Bar'"},
    {"second section of the same name", "", "Widget Memory {\n    width 8\n}\n", 1,
     "@:29: Widget:Memory: a second section 'Widget:Memory', the first is at @:21; the keys of both are merged, a "
     "later line winning\n",
     RUNS},
    {"name that nothing sets", "floor(meminfo('MemAvailable') / 1024)", "uname(nodename)", 1,
     "@:23: Widget:Memory.expression: Evaluator: unknown variable 'nodename' in <'Mem ' . uname(nodename)>: nothing "
     "sets it; a text is written in quotes, such as 'nodename'\n",
     RUNS},
    {"driver name without quotes", "Driver 'HD44780'", "Driver HD44780", 1,
     "@:4: Display:LCD.Driver: bad 'Display:LCD.Driver' value HD44780 in @: it is empty as an expression, a text is "
     "written in quotes: 'HD44780'\n",
     FAILS_EARLY},
    // One controller addresses 80 characters in at most 4 rows of at most 40.
    {"more rows than a controller has", "Size '16x2'", "Size '20x44'", 1, beyond_a_controller("20x44"), FAILS_EARLY},
    {"more columns than a controller has", "Size '16x2'", "Size '41x4'", 1, beyond_a_controller("41x4"), FAILS_EARLY},
    {"more characters than a controller has", "Size '16x2'", "Size '40x4'", 1, beyond_a_controller("40x4"),
     FAILS_EARLY},
    // The section whose "}" is missing, not the end of the file.
    {"section never closed", "    width 16\n}\n", "    width 16\n", 1,
     "error in config file '@' line 21: unbalanced braces: section 'Widget:Memory' opened here is never closed\n",
     FAILS_EARLY},
    {"quote never closed", "meminfo('MemAvailable')", "meminfo('MemAvailable)", 1,
     "@:23: Widget:Memory.expression: Evaluator: missing closing brace in <'Mem ' . floor(meminfo('MemAvailable) / "
     "1024)>: the quote at column 24 is never closed\n",
     RUNS},
    {"dangling operator", "", "Variables {\n    half 1 +\n}\n", 1,
     "@:30: Variables.half: Evaluator: syntax error in <1 +>: <>: nothing follows '+' at column 3\n", RUNS},
    {"misspelt cell", "Row1.Col1 'Memory'", "Row1.Coll 'Memory'", 1,
     PLACES_NO_WIDGET + "@:27: Layout:Main.Row1.Coll: unknown key, ignored (did you mean 'Row1.Col1'?)\n", FAILS},
    // Warnings only: the start goes on, with a default in place of the value.
    {"unknown alignment", "    width 16", "    width 16\n    align 'X'", 0,
     "@:25: Widget:Memory.align: widget Widget:Memory has unknown alignment 'X', using 'Left'\n", RUNS},
    {"widget below the last row", "Row1.Col1 'Memory'", "Row3.Col1 'Memory'", 0,
     "@:27: Layout:Main.Row3.Col1: Layout:Main: widget 'Memory' at row 3, column 1 is outside the display of 2 rows "
     "and 16 columns\n",
     RUNS},
    {"misspelt top-level key", "", "Qiuet 1\n", 0, "@:29: Qiuet: unknown key, ignored (did you mean 'Quiet'?)\n", RUNS},
    {"unknown section kind", "", "Widgte Clock {\n    class 'Text'\n}\n", 0,
     "@:30: Widgte:Clock.class: unknown section 'Widgte:Clock', ignored; sections are Display, Layout, Widget, "
     "Variables, Plugin and Clients\n",
     RUNS},
    {"hexadecimal address", "Device 39", "Device 0x27", 0, "", RUNS},
    {"no Bits on I2C, where 4 is the only width", "    Bits 4\n", "", 0, "", RUNS},
    // Nothing reads it on this bus.
    {"key of the other bus", "Bits 4", "Bits 4\n    UseBusy 1", 0, "@:10: Display:LCD.UseBusy: unknown key, ignored\n",
     RUNS},
};

// The daemon on the emulator showing its first "Hello", with its SIGHUP
// handler in place so that a reload can be asked for.
void start_for_reload(SimRun *sim, const std::string &text, pid_t *pid)
{
    ASSERT_TRUE(sim->start_text(text, {VITRELUNE, "-F", "-q", "-f", "{config}"}));
    ASSERT_TRUE(sim->wait_for_text("Hello", 8000)) << sim->output();
    *pid = daemon_with(sim->dir() + "/config.conf");
    ASSERT_GT(*pid, 0);
    ASSERT_TRUE(eventually([&] { return catches(*pid, SIGHUP); }));
}

void PrintTo(const BROKEN &b, std::ostream *os)
{
    *os << b.name;
}

class CheckMode : public ::testing::TestWithParam<BROKEN> {};

}  // namespace

TEST_P(CheckMode, NamesFileLineAndKey)
{
    const BROKEN &b = GetParam();
    EntryDir dir;
    const std::string conf = dir.config(broken_text(b));
    ENTRY_RUN r = run_vitrelune({"-t", "-f", conf});
    std::string err = b.err;
    replace_all(&err, "@", conf);
    EXPECT_EQ(r.status, b.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(without_absent_devices(r.err), err);
}

INSTANTIATE_TEST_SUITE_P(Broken, CheckMode, ::testing::ValuesIn(Broken), [](const auto &info) {
    std::string name = info.param.name;
    for (char &c : name)
        if (!isalnum((unsigned char)c)) c = '_';
    return name;
});

// What ships must pass without a word: every example and the installed default.
TEST(CheckMode, ShippedConfigurationsPassInSilence)
{
    const std::string files[] = {"examples/status-20x4.conf",       "examples/parport-16x2-4bit.conf",
                                 "examples/i2c-backpack-16x2.conf", "examples/dual-40x4.conf",
                                 "examples/single-16x1.conf",       "packaging/vitrelune.conf"};
    for (const std::string &file : files) {
        EntryDir dir;
        ENTRY_RUN r = run_vitrelune({"-t", "-f", dir.config(read_file(VITRELUNE_SOURCE_DIR "/" + file))});
        EXPECT_EQ(r.status, 0) << file << "\n" << r.err;
        EXPECT_EQ(r.out + without_absent_devices(r.err), "") << file;
    }
}

// A key the driver reads but that has no effect with this model or wiring
// (no backlight line on a Soekris board, no GPO or power line for their
// timings) is no typing mistake.
TEST(CheckMode, KeysWithoutEffectHereAreKnown)
{
    EntryDir dir;
    std::string text = BASE;
    const size_t from = text.find("    Bus 'i2c'"), to = text.find("    Wire {");
    text.replace(from, to - from,
                 "    Model 'Soekris'\n    Port '/dev/parport0'\n    Size '16x2'\n    Backlight 1\n    Brightness 2\n"
                 "    Timing.GPO_ST 30\n    Timing.POWER 100\n");
    text.replace(text.find("    Wire {"), text.find("}\nWidget") - text.find("    Wire {"), "");
    ENTRY_RUN r = run_vitrelune({"-t", "-f", dir.config(text)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_absent_devices(r.err), "");
}

// The check opens no device, but it looks whether the node is there: one
// that is not is a warning (a module not loaded, an adapter not plugged in).
TEST(CheckMode, DisplayDeviceThatIsNotThereIsAWarning)
{
    EntryDir dir;
    const std::string there = dir.path("i2c-1");
    std::ofstream(there) << "";
    for (const std::string &port : {std::string("/dev/i2c-9"), there}) {
        std::string text = BASE;
        replace_all(&text, "/dev/i2c-1", port);
        const std::string conf = dir.config(text);
        ENTRY_RUN r = run_vitrelune({"-t", "-f", conf});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, port == there ? ""
                                       : conf +
                                             ":6: Display:LCD.Port: HD44780: /dev/i2c-9 does not exist (yet): a "
                                             "start goes on without the display and connects when it appears\n");
    }
}

// A -c override is checked with the file and named as such.
TEST(CheckMode, OverridesAreCheckedWithTheFile)
{
    EntryDir dir;
    const std::string conf = dir.config(BASE);
    ENTRY_RUN r = run_vitrelune({"-c", "Layout='Other'", "-t", "-f", conf});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(without_absent_devices(r.err),
              "command line: Layout: layout 'Other': no section 'Layout Other { ... }' in " + conf + "\n");
}

// The same broken files through a real start on the emulated display: the
// start now fails with status 1 and its messages name the place; most stop
// before a single byte reaches the display.
TEST(CheckModeStart, BrokenFilesStopTheStart)
{
    for (const BROKEN &b : Broken) {
        if (b.start == RUNS) continue;
        EntryDir dir;
        const std::string conf = dir.config(broken_text(b));
        SimRun sim;
        ASSERT_TRUE(sim.start_text(BASE, {VITRELUNE, "-F", "-q", "-f", conf})) << b.name;
        EXPECT_EQ(sim.wait_exit(8000), 1) << b.name << "\n" << sim.output();
        if (b.start == FAILS_EARLY) {
            EXPECT_TRUE(sim.events().empty()) << b.name << ": the display was touched\n" << sim.output();
        } else {
            // Stopped in order: cleared, nothing left of the layout.
            for (const std::string &row : sim.screen().rows)
                EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << b.name << ": |" << row << "|";
        }
        // The first error of the check, with its place after the text.
        std::string first = b.err.substr(0, b.err.find('\n'));
        const size_t key_end = first.find(": ", first.find(": ") + 2);
        const std::string where = first.substr(0, first.find(": "));
        const std::string key = first.substr(first.find(": ") + 2, key_end - first.find(": ") - 2);
        std::string line = first.substr(key_end + 2) + (where == "@" ? "" : " (" + key + ", " + where + ")");
        if (first.rfind("error in config file ", 0) == 0) line = first;  // the reader's own lines have no key
        replace_all(&line, "@", conf);
        EXPECT_NE(sim.output().find(line + "\n"), std::string::npos) << b.name << ": " << line << "\n" << sim.output();
    }
}

// The warning of the check reaches a real start too, and the display runs.
TEST(CheckModeStart, PlacementOutsideTheDisplayIsWarnedAbout)
{
    SimRun sim;
    ASSERT_TRUE(sim.start_text(edited("Row1.Col1 'Memory'", "Row1.Col1 'Memory'\n    Row3.Col1 'Memory'"),
                               {VITRELUNE, "-F", "-q", "-f", "{config}"}));
    ASSERT_TRUE(sim.wait_for_text("Mem ", 8000)) << sim.output();
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(sim.output(),
              "Layout:Main: widget 'Memory' at row 3, column 1 is outside the display of 2 rows and 16 "
              "columns (Layout:Main.Row3.Col1, " +
                  sim.dir() + "/config.conf:28)\n");
}

// A reload checks the new file first. With errors the daemon logs every one
// and goes on with what it has: the same process, the same screen, not a
// single change on the display. Once fixed, the same signal loads it.
TEST(CheckModeReload, BrokenFileKeepsTheRunningDisplay)
{
    SimRun sim;
    std::string hello = edited("'Mem ' . floor(meminfo('MemAvailable') / 1024)", "'Hello'");
    hello.replace(hello.find("    Bits 4\n"), 0, "    Backlight 1\n");
    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(start_for_reload(&sim, hello, &pid));
    const std::string config = sim.dir() + "/config.conf";
    const SIM_SCREEN before = sim.screen();
    ASSERT_TRUE(before.backlight);

    std::ofstream(config, std::ios::trunc) << edited("Size '16x2'", "Szie '16x2'");
    kill(pid, SIGHUP);
    const std::string refused = "vitrelune: " + config + " has errors, not reloaded; the running configuration stays";
    ASSERT_TRUE(eventually([&] { return sim.output().find(refused) != std::string::npos; })) << sim.output();
    EXPECT_EQ(sim.output(), config + ":3: Display:LCD.Size: HD44780: no 'Display:LCD.Size' entry from " + config +
                                ", should be columns x rows such as '16x2'\n" + config +
                                ":8: Display:LCD.Szie: unknown key, ignored (did you mean 'Size'?)\n" + refused + "\n");
    EXPECT_TRUE(process_alive(pid));
    EXPECT_EQ(daemon_with(config), pid);
    const SIM_SCREEN after = sim.screen();
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.changes, before.changes);
    EXPECT_TRUE(after.backlight);

    std::ofstream(config, std::ios::trunc) << edited("'Mem ' . floor(meminfo('MemAvailable') / 1024)", "'Fixed'");
    kill(pid, SIGHUP);
    ASSERT_TRUE(sim.wait_for_text("Fixed", 8000)) << sim.output();
    EXPECT_EQ(daemon_with(config), pid);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(sim.violations(), 0);
}

// A storm of SIGHUPs on a sound file that the check has a warning about (so
// it writes while the daemon reads it): no reload is ever refused, each check
// says its warning, and the last signal loads what the file says by then.
TEST(CheckModeReload, SighupStormNeverRefusesASoundFile)
{
    SimRun sim;
    const std::string hello = edited("'Mem ' . floor(meminfo('MemAvailable') / 1024)", "'Hello'") + "Qiuet 1\n";
    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(start_for_reload(&sim, hello, &pid));
    const std::string config = sim.dir() + "/config.conf";
    for (int i = 0; i < 100; i++) {
        kill(pid, SIGHUP);
        usleep(2000);
    }
    std::ofstream(config, std::ios::trunc) << edited("'Mem ' . floor(meminfo('MemAvailable') / 1024)", "'Calm'");
    kill(pid, SIGHUP);
    ASSERT_TRUE(sim.wait_for_text("Calm", 20000)) << sim.output();
    EXPECT_EQ(daemon_with(config), pid);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {config + ":29: Qiuet: unknown key, ignored"}), "");
    EXPECT_NE(sim.output().find("vitrelune: reloaded " + config + "\n"), std::string::npos) << sim.output();
    EXPECT_EQ(sim.violations(), 0);
}

// A reload onto a bus that is not there: the check only warns, and the new
// image runs without its display instead of ending; a reload back onto the
// bus that is there shows the display again, all in the same process.
TEST(CheckModeReload, DeviceThatIsNotThereKeepsTheDaemonRunning)
{
    SimRun sim;
    const std::string text = edited("'Mem ' . floor(meminfo('MemAvailable') / 1024)", "'Hello'");
    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(start_for_reload(&sim, text, &pid));
    const std::string config = sim.dir() + "/config.conf";

    std::string away = text;
    replace_all(&away, "/dev/i2c-1", "/dev/i2c-9");
    std::ofstream(config, std::ios::trunc) << away;
    kill(pid, SIGHUP);
    const std::string lost =
        "HD44780: display lost on /dev/i2c-9: No such file or directory; reconnecting in the background";
    ASSERT_TRUE(eventually([&] { return sim.output().find(lost) != std::string::npos; })) << sim.output();
    EXPECT_TRUE(process_alive(pid));
    EXPECT_EQ(daemon_with(config), pid);

    std::ofstream(config, std::ios::trunc) << edited("'Mem ' . floor(meminfo('MemAvailable') / 1024)", "'Back'");
    ASSERT_TRUE(eventually([&] { return catches(pid, SIGHUP); }));
    kill(pid, SIGHUP);
    ASSERT_TRUE(sim.wait_for_text("Back", 8000)) << sim.output();
    EXPECT_EQ(daemon_with(config), pid);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(),
                               {config + ":6: Display:LCD.Port: HD44780: /dev/i2c-9 does not exist (yet)", lost}),
              "");
}

// The shell after display initialisation shows no layout, so it needs none.
TEST(CheckModeStart, ShellAfterTheDisplayNeedsNoLayout)
{
    std::string text = BASE;
    text.erase(text.find("Layout 'Main'\n"), strlen("Layout 'Main'\n"));
    SimRun sim;
    ASSERT_TRUE(sim.start_text(text, {VITRELUNE, "-i", "-q", "-f", "{config}"}));
    EXPECT_EQ(sim.wait_exit(8000), 0) << sim.output();
    EXPECT_EQ(sim.output().find("Layout"), std::string::npos) << sim.output();
}
