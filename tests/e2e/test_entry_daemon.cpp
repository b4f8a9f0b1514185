#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "test_entry_support.h"
#include "unit/base/core_test_util.h"

namespace {

// Enough for start-up to reach the display; /dev/null, which the private
// /dev of these runs holds, is no parallel port, so the driver itself cannot
// start (a port that is not there at all would be waited for).
const char *const NO_PORT_CONFIG =
    "Display 'LCD'\n"
    "Display LCD {\n"
    "  Driver 'HD44780'\n"
    "  Model 'generic'\n"
    "  Port '/dev/null'\n"
    "  Size '16x2'\n"
    "}\n"
    "Layout 'L'\n"
    "Widget W {\n"
    "  class 'Text'\n"
    "  expression 'x'\n"
    "}\n"
    "Layout L {\n"
    "  Row1.Col1 'W'\n"
    "}\n";

class EntryDaemon : public ::testing::Test {
protected:
    EntryDaemon() : syslog(dir.path("log")) {}

    void put_pid_file(pid_t pid) const
    {
        std::string text = std::to_string(pid) + "\n";
        FILE *f = fopen(pidfile.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
    }
    std::string joined_log() const
    {
        std::string all;
        for (const auto &l : syslog.lines) all += l + "\n";
        return all;
    }

    EntryDir dir;
    SyslogListener syslog;
    std::string pidfile = dir.path("vitrelune.pid");
    std::string conf = dir.config(NO_PORT_CONFIG);
};

}  // namespace

TEST_F(EntryDaemon, SecondInstanceIsRefused)
{
    pid_t holder = fork();
    if (holder == 0) {
        pause();
        _exit(0);
    }
    put_pid_file(holder);
    ENTRY_RUN r = run_vitrelune({"-f", conf, "-p", pidfile}, "", &syslog);
    // The first parent leaves at once with 0; the daemon says why it stops.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(syslog.wait_for("vitrelune already running as process " + std::to_string(holder))) << joined_log();
    EXPECT_EQ(read_file(pidfile), std::to_string(holder) + "\n");
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

TEST_F(EntryDaemon, StalePidFileIsReplacedAndRemovedOnFailure)
{
    put_pid_file(dead_pid());
    ENTRY_RUN r = run_vitrelune({"-f", conf, "-p", pidfile}, "", &syslog);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(syslog.wait_for("removing stale PID file " + pidfile)) << joined_log();
    // The driver cannot start here; the daemon must not leave its file behind.
    EXPECT_TRUE(eventually([&] { return access(pidfile.c_str(), F_OK) != 0; })) << joined_log();
}

TEST_F(EntryDaemon, GarbagePidFileStopsStartUp)
{
    FILE *f = fopen(pidfile.c_str(), "w");
    fputs("garbage\n", f);
    fclose(f);
    ENTRY_RUN r = run_vitrelune({"-f", conf, "-p", pidfile}, "", &syslog);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(syslog.wait_for("scan(" + pidfile + ") failed.")) << joined_log();
    EXPECT_EQ(read_file(pidfile), "garbage\n");
}

TEST_F(EntryDaemon, StartUpBeforeDetachingLogsToTerminalAndSyslog)
{
    // No -F and not yet detached: every line goes to both places.
    ENTRY_RUN r = run_vitrelune({"-v", "-f", dir.path("missing.conf")}, "", &syslog);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "stat(" + dir.path("missing.conf") + ") failed: No such file or directory\n");
    EXPECT_EQ(r.out, "Version " VITRELUNE_VERSION " starting\n");
    EXPECT_TRUE(syslog.wait_for("stat(" + dir.path("missing.conf") + ") failed: No such file or directory"))
        << joined_log();
    EXPECT_EQ(syslog.lines.at(0), "Version " VITRELUNE_VERSION " starting");
}
