#include <gtest/gtest.h>

#include <unistd.h>

#include "test_entry_support.h"

namespace {

const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";

const char *const HELP =
    "Vitrelune " VITRELUNE_VERSION
    "\n"
    "Written by the vitrelune developers; free software, without any warranty.\n"
    "\n"
    "usage:\n"
    " vitrelune [-h]\n"
    " vitrelune [-l]\n"
    " vitrelune [-c key=value] [-i] [-f config-file] [-v] [-p pid-file]\n"
    " vitrelune [-c key=value] [-F] [-f config-file] [-o output-file] [-q] [-v]\n"
    " vitrelune [-c key=value] -t [-f config-file]\n"
    "\n"
    "options:\n"
    "  -h               help\n"
    "  -l               list available display drivers\n"
    "  -c <key>=<value> overwrite entries from the config-file\n"
    "  -i               enter interactive mode (after display initialisation)\n"
    "  -ii              enter interactive mode (before display initialisation)\n"
    "  -f <config-file> use configuration from <config-file> instead of /etc/vitrelune.conf\n"
    "  -v               generate info messages\n"
    "  -vv              generate debugging messages\n"
    "  -p <pid-file>    specify a different pid-file location (default is /var/run/vitrelune.pid)\n"
    "  -F               do not fork and detach (run in foreground)\n"
    "  -o <output-file> write picture to file (raster driver only)\n"
    "  -q               suppress startup and exit splash screen\n"
    "  -t               check the configuration and exit\n";

const char *const SHELL_CONFIG =
    "Display 'Shell'\n"
    "Display Shell {\n"
    "  Driver 'none'\n"
    "}\n"
    "Variables {\n"
    "  answer 42\n"
    "}\n";

}  // namespace

TEST(Entry, HelpTextExactly)
{
    ENTRY_RUN r = run_vitrelune({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, HELP);
    EXPECT_EQ(r.err, "");
    // -h stops parsing at once: what follows is never looked at.
    r = run_vitrelune({"-h", "-x", "leftover"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, HELP);
}

TEST(Entry, LongHelpAndVersion)
{
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"--help"}, HELP},
        {{"--version"}, "Vitrelune " VITRELUNE_VERSION "\n"},
        {{"--version", "-x", "leftover"}, "Vitrelune " VITRELUNE_VERSION "\n"},
        {{"-F", "--help"}, HELP},
    };
    for (const auto &c : cases) {
        ENTRY_RUN r = run_vitrelune(c.args);
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
    }
}

TEST(Entry, ListShowsBannerThenPlugins)
{
    ENTRY_RUN r = run_vitrelune({"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Vitrelune " VITRELUNE_VERSION "\n"
                          "Written by the vitrelune developers; free software, without any warranty.\n\n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("available plugins:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "\n\n");
    EXPECT_EQ(r.err, "");
}

TEST(Entry, CommandLineErrorsExitTwo)
{
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-F", "leftover"}, PROGRAM + ": illegal option leftover\n"},
        {{"-F", "one", "two"}, PROGRAM + ": illegal option one\n"},
        {{"-c", "noequals"}, PROGRAM + ": illegal argument -c 'noequals'\n"},
        {{"-c", "Display:Main.Driver='x'"}, PROGRAM + ": illegal argument -c 'Display:Main.Driver='x''\n"},
        {{"-c", "=x"}, PROGRAM + ": illegal argument -c '=x'\n"},
        {{"-c", "key="}, PROGRAM + ": illegal argument -c 'key='\n"},
        {{"-x"}, PROGRAM + ": invalid option -- 'x'\n"},
        {{"-f"}, PROGRAM + ": option requires an argument -- 'f'\n"},
        {{"--verbose"}, PROGRAM + ": unrecognized option '--verbose'\n"},
    };
    for (const auto &c : cases) {
        ENTRY_RUN r = run_vitrelune(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Entry, InteractiveShellBeforeTheDisplay)
{
    EntryDir dir;
    std::string conf = dir.config(SHELL_CONFIG);
    std::string pidfile = dir.path("vitrelune.pid");
    ENTRY_RUN r = run_vitrelune({"-ii", "-f", conf, "-p", pidfile}, "1+2\n'abc'\nanswer\n\n2*answer\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out,
              "\neval> 3\n"
              "eval> 'abc'\n"
              "eval> 42\n"
              "eval> eval> 84\n"
              "eval> \n");
    EXPECT_EQ(r.err, "");
    // Interactive means foreground: no PID file.
    EXPECT_NE(access(pidfile.c_str(), F_OK), 0);
}

TEST(Entry, InteractiveShellStillNeedsDisplayAndDriver)
{
    EntryDir dir;
    std::string conf = dir.config("Display 'Shell'\n");
    ENTRY_RUN r = run_vitrelune({"-ii", "-f", conf}, "1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "missing 'Display:Shell.Driver' entry in " + conf +
                         "! There is no section 'Display Shell { ... }' (Display, " + conf + ":1)\n");
}

TEST(Entry, OverrideReachesTheShell)
{
    EntryDir dir;
    std::string conf = dir.config(SHELL_CONFIG);
    ENTRY_RUN r = run_vitrelune({"-c", "Display='Other'", "-ii", "-f", conf}, "1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "missing 'Display:Other.Driver' entry in " + conf +
                         "! There is no section 'Display Other { ... }' (Display, command line)\n");
}

TEST(Entry, ConfigurationErrorsExitOne)
{
    EntryDir dir;
    const struct {
        std::string text;
        std::string err;  // with FILE for the configuration's path
    } cases[] = {
        {"Display 'X'\nDisplay X {\n} x\n", "error in config file 'FILE' line 3: garbage after '}'\n"},
        {"A 1\nB$ 2\n", "error in config file 'FILE' line 2: key 'B$' is invalid\n"},
        {"S {\n", "error in config file 'FILE' line 1: unbalanced braces: section 'S' opened here is never closed\n"},
        // Present, with a value that is empty only as an expression: a name without quotes.
        {"Display X\n",
         "bad 'Display' value X in FILE: it is empty as an expression, a text is written in quotes: 'X' (Display, "
         "FILE:1)\n"},
        {"Display 'X'\nDisplay X {\nDriver HD44780\n}\n",
         "bad 'Display:X.Driver' value HD44780 in FILE: it is empty as an expression, a text is written in quotes: "
         "'HD44780' (Display:X.Driver, FILE:3)\n"},
        // A key that is absent from the file has no line to name.
        {"Layout 'L'\n", "missing 'Display' entry in FILE!\n"},
        {"Display ''\n", "missing 'Display' entry in FILE! (Display, FILE:1)\n"},
        {"Display 'X'\n",
         "missing 'Display:X.Driver' entry in FILE! There is no section 'Display X { ... }' (Display, FILE:1)\n"},
        {"Display 'X'\nDisplay X {\nDriver ''\n}\n",
         "missing 'Display:X.Driver' entry in FILE! (Display:X.Driver, FILE:3)\n"},
        // 24 characters make a 32-character section name: cut to 31.
        {"Display 'ABCDEFGHIJKLMNOPQRSTUVWX'\nDisplay ABCDEFGHIJKLMNOPQRSTUVWX {\nDriver 'x'\n}\n",
         "missing 'Display:ABCDEFGHIJKLMNOPQRSTUVW.Driver' entry in FILE! There is no section 'Display "
         "ABCDEFGHIJKLMNOPQRSTUVW { ... }' (Display, FILE:1)\n"},
    };
    for (const auto &c : cases) {
        std::string conf = dir.config(c.text);
        ENTRY_RUN r = run_vitrelune({"-F", "-f", conf});
        std::string err = c.err;
        for (size_t at = err.find("FILE"); at != std::string::npos; at = err.find("FILE", at + conf.size()))
            err.replace(at, 4, conf);
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
    }
}

TEST(Entry, EmptyConfigurationFromDevNull)
{
    ENTRY_RUN r = run_vitrelune({"-F", "-f", "/dev/null"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "missing 'Display' entry in /dev/null!\n");
}

TEST(Entry, UnsafeConfigurationIsRefused)
{
    EntryDir dir;
    std::string conf = dir.config(SHELL_CONFIG);
    chmod(conf.c_str(), 0644);
    ENTRY_RUN r = run_vitrelune({"-F", "-f", conf});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "security error: group or other have access to '" + conf + "'\n");
    r = run_vitrelune({"-F", "-f", dir.path("missing.conf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stat(" + dir.path("missing.conf") + ") failed: No such file or directory\n");
}

TEST(Entry, VerboseStartUpMessages)
{
    EntryDir dir;
    std::string conf = dir.config(SHELL_CONFIG);
    ENTRY_RUN r = run_vitrelune({"-v", "-ii", "-f", conf}, "");
    EXPECT_EQ(r.status, 0);
    // Foreground: no warning about the restart path.
    EXPECT_EQ(r.out.rfind("Version " VITRELUNE_VERSION " starting\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("invoked without full path"), std::string::npos);
}
