#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

const char *const CONFIG =
    "Display 'LCD'\n"
    "Layout 'L'\n"
    "Display LCD {\n"
    "  Driver 'HD44780'\n"
    "  Model 'generic'\n"
    "  Port '/dev/parport0'\n"
    "  Size '16x2'\n"
    "  Wire {\n"
    "    RS 'AUTOFD'\n"
    "    RW 'GND'\n"
    "    ENABLE 'STROBE'\n"
    "  }\n"
    "}\n"
    "Widget Hello {\n"
    "  class 'Text'\n"
    "  expression 'Hello'\n"
    "  width 5\n"
    "  update 1000\n"
    "}\n"
    "Layout L {\n"
    "  Row1 {\n"
    "    Col1 'Hello'\n"
    "  }\n"
    "}\n";

// Where each descriptor above 2 of the process points.
std::vector<std::string> open_files(pid_t pid)
{
    std::vector<std::string> targets;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        if (std::stoi(e.path().filename().string()) <= 2) continue;
        targets.push_back(std::filesystem::read_symlink(e.path(), ec).string());
    }
    return targets;
}

bool holds(pid_t pid, const std::string &target)
{
    for (const auto &t : open_files(pid))
        if (t == target) return true;
    return false;
}

// A detached daemon under the emulator, killed at the end if still alive.
struct DetachedDaemon {
    ~DetachedDaemon()
    {
        pid_t pid = pid_file_pid(pidfile());
        if (process_alive(pid)) kill(pid, SIGKILL);
    }
    std::string pidfile() const { return sim.dir() + "/vitrelune.pid"; }
    // Starts the detached daemon and waits for its screen and its PID file;
    // the daemon's process id, once it catches SIGTERM.
    pid_t start()
    {
        if (!sim.start_text(CONFIG, {VITRELUNE, "-q", "-f", "{config}", "-p", "{dir}/vitrelune.pid"})) return 0;
        if (!eventually([&] { return process_alive(pid_file_pid(pidfile())); })) return 0;
        // The emulator's own process may end with the first parent; the
        // screen file is what the daemon keeps writing.
        if (!eventually([&] { return shows(sim.screen(), "Hello"); })) return 0;
        pid_t pid = pid_file_pid(pidfile());
        return eventually([&] { return catches(pid, SIGTERM); }) ? pid : 0;
    }

    SimRun sim;
};

class EntryRunning : public ::testing::Test {
protected:
    std::string pidfile() const { return harness.pidfile(); }
    pid_t start_daemon() { return harness.start(); }
    std::string output() { return harness.sim.output(); }

    DetachedDaemon harness;
};

}  // namespace

TEST_F(EntryRunning, DetachedRunHoldsThePidFileUntilSigterm)
{
    pid_t daemon = start_daemon();
    ASSERT_GT(daemon, 0) << output();
    EXPECT_EQ(read_file(pidfile()), std::to_string(daemon) + "\n");
    EXPECT_NE(daemon, getpid());
    kill(daemon, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !process_alive(daemon); }));
    EXPECT_NE(access(pidfile().c_str(), F_OK), 0);
}

TEST_F(EntryRunning, SighupReExecutesInPlaceWithTheSavedArgumentsAndNoInheritedDescriptors)
{
    // A descriptor without close-on-exec that the daemon inherits from us.
    std::string marker = std::filesystem::temp_directory_path() / ("vitrelune-marker-" + std::to_string(getpid()));
    int fd = open(marker.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    pid_t daemon = start_daemon();
    close(fd);
    ASSERT_GT(daemon, 0) << output();
    std::string cmdline = read_file("/proc/" + std::to_string(daemon) + "/cmdline");
    ASSERT_TRUE(holds(daemon, marker)) << "the inherited descriptor is what this test follows";

    // The new image keeps the process id: it is already detached.
    kill(daemon, SIGHUP);
    ASSERT_TRUE(eventually([&] {
        return !holds(daemon, marker) && pid_file_pid(pidfile()) == daemon && process_alive(daemon) &&
               catches(daemon, SIGTERM);
    })) << output();
    EXPECT_EQ(read_file("/proc/" + std::to_string(daemon) + "/cmdline"), cmdline);
    unlink(marker.c_str());

    // A second restart works the same way.
    kill(daemon, SIGHUP);
    EXPECT_TRUE(eventually([&] { return pid_file_pid(pidfile()) == daemon && catches(daemon, SIGTERM); }));
    kill(daemon, SIGTERM);
    EXPECT_TRUE(eventually([&] { return !process_alive(daemon); }));
    EXPECT_NE(access(pidfile().c_str(), F_OK), 0);
}

// A SIGTERM that arrives while the daemon is restarting must not be lost
// between the old image and the new one. First both signals at the same
// instant (sent while the daemon is stopped, so they are handled together),
// then delays that walk SIGTERM across the restart: the old image's
// shutdown, the execv and the new image's start-up.
TEST(EntryRestart, SigtermDuringARestartEndsTheDaemon)
{
    for (int delay_us : {-1, 0, 200, 500, 1000, 2000, 5000, 10000}) {
        DetachedDaemon run;
        pid_t daemon = run.start();
        ASSERT_GT(daemon, 0) << run.sim.output();
        if (delay_us < 0) kill(daemon, SIGSTOP);
        kill(daemon, SIGHUP);
        if (delay_us > 0) usleep(useconds_t(delay_us));
        kill(daemon, SIGTERM);
        if (delay_us < 0) kill(daemon, SIGCONT);
        std::string when = delay_us < 0 ? "together with SIGHUP" : std::to_string(delay_us) + " us after SIGHUP";
        EXPECT_TRUE(eventually([&] { return !process_alive(daemon); }, 5000)) << "still running, SIGTERM " << when;
        EXPECT_TRUE(eventually([&] { return access(run.pidfile().c_str(), F_OK) != 0; }, 2000)) << when;
    }
}

namespace {

// True when wanted appear among lines in this order (others may lie between).
bool in_order(const std::vector<std::string> &lines, const std::vector<std::string> &wanted)
{
    size_t next = 0;
    for (const auto &line : lines)
        if (next < wanted.size() && line == wanted[next]) next++;
    return next == wanted.size();
}

}  // namespace

TEST(EntryForeground, DebugLinesTraceTheRunFromDriverToShutdown)
{
    SimRun sim;
    ASSERT_TRUE(sim.start_text(CONFIG, {VITRELUNE, "-F", "-q", "-vv", "-f", "{config}"}));
    ASSERT_TRUE(sim.wait_for_text("Hello", 5000)) << sim.output();
    EXPECT_EQ(sim.stop(SIGTERM, 5000), 0) << sim.output();
    EXPECT_TRUE(in_order(lines_of(sim.output()),
                         {"Version " VITRELUNE_VERSION " starting", "vitrelune: initializing driver HD44780",
                          "vitrelune: starting main loop", "vitrelune: got signal 15", "vitrelune: leaving main loop"}))
        << sim.output();
}

TEST(EntryForeground, MissingLayoutNamesTheConfiguration)
{
    std::string config = CONFIG;
    config.erase(config.find("Layout 'L'\n"), strlen("Layout 'L'\n"));
    SimRun sim;
    ASSERT_TRUE(sim.start_text(config, {VITRELUNE, "-F", "-q", "-f", "{config}"}));
    EXPECT_EQ(sim.wait_exit(5000), 1) << sim.output();
    EXPECT_TRUE(in_order(lines_of(sim.output()), {"missing 'Layout' entry in " + sim.dir() + "/config.conf!"}))
        << sim.output();
}
