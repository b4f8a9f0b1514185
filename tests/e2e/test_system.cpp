// The whole system on the emulated display: a detached daemon from greeting
// to good-bye, a restart with a changed configuration, syslog, the quiet and
// interactive modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

const char *const GREETING = "** vitrelune  **";

// A detached daemon under the emulator, started from the system fixture.
class SystemDaemon : public ::testing::Test {
protected:
    void TearDown() override
    {
        pid_t pid = pid_file_pid(pidfile());
        if (process_alive(pid)) kill(pid, SIGKILL);
    }
    std::string pidfile() const { return sim.dir() + "/vitrelune.pid"; }
    std::string fifo() const { return sim.dir() + "/vitrelune.fifo"; }
    std::string config() const { return sim.dir() + "/config.conf"; }

    // The first layout is complete: its commands run, its FIFO exists and
    // the daemon has reached its main loop.
    // The detached daemon by its PID file, one in the foreground by its command line.
    pid_t daemon() const
    {
        return access(pidfile().c_str(), F_OK) == 0 ? pid_file_pid(pidfile()) : daemon_with(config());
    }
    bool settled(const std::string &title)
    {
        return eventually([&] {
            pid_t pid = daemon();
            SIM_SCREEN s = sim.screen();
            return process_alive(pid) && catches(pid, SIGTERM) && shows(s, title) && shows(s, "worker output") &&
                   access(fifo().c_str(), F_OK) == 0 && children_of(pid).size() == 2;
        });
    }

    SimRun sim;
    Subreaper reaper;
};

}  // namespace

TEST_F(SystemDaemon, GreetsLaysOutAndLeavesNothingBehindOnSigterm)
{
    std::vector<pid_t> workers;
    IPC_OBJECTS ipc;
    ASSERT_TRUE(sim.start_text(system_fixture("daemon-20x4.conf", sim.dir()),
                               {VITRELUNE, "-f", "{config}", "-p", "{dir}/vitrelune.pid"}));
    EXPECT_TRUE(eventually([&] { return shows(sim.screen(), GREETING) && shows(sim.screen(), "HD44780 20x4"); }))
        << rows_of(sim.screen());
    ASSERT_TRUE(settled("first layout")) << rows_of(sim.screen()) << sim.output();
    pid_t daemon = pid_file_pid(pidfile());
    EXPECT_NE(daemon, getpid());
    EXPECT_TRUE(shows(sim.screen(), "fifo"));
    workers = children_of(daemon);
    std::vector<pid_t> owners = workers;
    owners.push_back(daemon);
    ipc = ipc_of(owners);
    // One shared block and one semaphore per command: what must go away.
    EXPECT_EQ(ipc.shm.size(), 2u);
    EXPECT_EQ(ipc.sem.size(), 2u);

    kill(daemon, SIGTERM);
    EXPECT_EQ(reaper.wait_exit(daemon, 10000), 0);
    EXPECT_TRUE(shows(sim.screen(), "goodbye!")) << rows_of(sim.screen());
    EXPECT_NE(access(pidfile().c_str(), F_OK), 0);
    EXPECT_NE(access(fifo().c_str(), F_OK), 0);
    for (pid_t w : workers) EXPECT_TRUE(eventually([&] { return !process_alive(w); })) << "worker " << w;
    IPC_OBJECTS left = ipc_left(ipc);
    EXPECT_TRUE(left.shm.empty() && left.sem.empty()) << left.shm.size() << " segments, " << left.sem.size() << " sets";
    EXPECT_EQ(sim.violations(), 0);
}

// In the foreground, as under systemd, the process stays the same: a
// detached one detaches anew after the restart (a new process id in the PID
// file, which the entry tests follow). The first image holds what it
// inherited from the emulator; from then on each restart must hold exactly
// what the one before held, or descriptors leak into the new image.
TEST_F(SystemDaemon, SighupLoadsTheChangedConfigurationInPlace)
{
    ASSERT_TRUE(
        sim.start_text(system_fixture("daemon-20x4.conf", sim.dir()), {VITRELUNE, "-F", "-q", "-f", "{config}"}));
    ASSERT_TRUE(settled("first layout")) << rows_of(sim.screen()) << sim.output();
    pid_t pid = daemon();
    std::vector<std::vector<std::string>> descriptors;
    for (const char *layout : {"Second", "First"}) {
        std::vector<pid_t> workers = children_of(pid);
        std::string text = read_file(config());
        size_t at = text.find("Layout '");
        text.replace(at, text.find('\n', at) - at, std::string("Layout '") + layout + "'");
        std::ofstream(config(), std::ios::trunc) << text;
        kill(pid, SIGHUP);

        std::string title = std::string(layout == std::string("First") ? "first" : "second") + " layout";
        ASSERT_TRUE(settled(title)) << rows_of(sim.screen()) << sim.output();
        EXPECT_EQ(daemon(), pid);
        EXPECT_EQ(sim.screen().rows.at(0).rfind(title, 0), 0u) << rows_of(sim.screen());
        for (pid_t w : workers) EXPECT_TRUE(eventually([&] { return !process_alive(w); })) << "old worker " << w;
        EXPECT_EQ(children_of(pid).size(), workers.size());
        descriptors.push_back(descriptors_of(pid));
        EXPECT_EQ(std::count(descriptors.back().begin(), descriptors.back().end(), fifo()), 1);
    }
    EXPECT_EQ(descriptors[1], descriptors[0]);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(sim.violations(), 0);
    // Each reload is said without -v, and nothing else is.
    const std::string reloaded = "vitrelune: reloaded " + config() + "\n";
    EXPECT_EQ(sim.output(), reloaded + reloaded);
}

TEST_F(SystemDaemon, DetachedMessagesReachSyslogUnderItsNameAndPid)
{
    RawSyslog log(sim.dir() + "/log.sock");
    std::vector<std::string> args = {VITRELUNE, "-v", "-q", "-f", "{config}", "-p", "{dir}/vitrelune.pid"};
    ASSERT_TRUE(sim.start_text(system_fixture("daemon-20x4.conf", sim.dir()), with_private_log(log, args)));
    ASSERT_TRUE(settled("first layout")) << rows_of(sim.screen()) << sim.output();
    pid_t daemon = pid_file_pid(pidfile());
    std::string tag = " Vitrelune[" + std::to_string(daemon) + "]: ";
    // Facility user (1 << 3) with the priorities info (6) and, at the start,
    // the line logged before detaching by the first process.
    std::string line = log.wait_for("HD44780: using model 'generic'");
    EXPECT_EQ(line.rfind("<14>", 0), 0u) << line;
    EXPECT_NE(line.find(tag), std::string::npos) << line;
    line = log.wait_for("Version " VITRELUNE_VERSION " starting");
    EXPECT_EQ(line.find(tag), std::string::npos) << line;
    EXPECT_NE(line.find(" Vitrelune["), std::string::npos) << line;
    kill(daemon, SIGTERM);
    line = log.wait_for("HD44780: shutting down display.");
    EXPECT_NE(line.find(tag), std::string::npos) << line;
    EXPECT_EQ(reaper.wait_exit(daemon, 10000), 0);
}

namespace {

struct QUIET_CASE {
    const char *name;
    std::vector<std::string> args;
    const char *config_line;  // added at the top
    bool greets;
};

const QUIET_CASE QuietCases[] = {
    {"greets", {}, "", true},
    {"q_option", {"-q"}, "", false},
    {"quiet_key", {}, "Quiet 1\n", false},
    {"q_option_wins_over_quiet_0", {"-q"}, "Quiet 0\n", false},
};

void PrintTo(const QUIET_CASE &c, std::ostream *os)
{
    *os << c.name;
}

class SystemQuiet : public ::testing::TestWithParam<QUIET_CASE> {};

}  // namespace

TEST_P(SystemQuiet, GreetingAndGoodbyeOnlyUnlessQuiet)
{
    const QUIET_CASE &c = GetParam();
    SimRun sim;
    std::vector<std::string> argv = {VITRELUNE, "-F", "-f", "{config}"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(sim.start_text(c.config_line + system_fixture("daemon-20x4.conf", sim.dir()), argv));
    ASSERT_TRUE(sim.wait_for_text("worker output", 10000)) << rows_of(sim.screen()) << sim.output();
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    std::string written = ddram_written(sim);
    EXPECT_EQ(written.find(GREETING) != std::string::npos, c.greets);
    EXPECT_EQ(written.find("goodbye!") != std::string::npos, c.greets);
    EXPECT_EQ(shows(sim.screen(), "goodbye!"), c.greets) << rows_of(sim.screen());
    EXPECT_EQ(sim.violations(), 0);
}

INSTANTIATE_TEST_SUITE_P(System, SystemQuiet, ::testing::ValuesIn(QuietCases),
                         [](const ::testing::TestParamInfo<QUIET_CASE> &info) { return info.param.name; });

TEST(SystemShell, AfterTheDisplayWithIBeforeItWithIi)
{
    const struct {
        const char *option;
        bool display_up;
    } cases[] = {{"-i", true}, {"-ii", false}};
    for (const auto &c : cases) {
        SimRun sim;
        std::string run = "printf '1+2\\n' | " + VITRELUNE + " -q " + c.option + " -f " + sim.dir() + "/config.conf";
        ASSERT_TRUE(sim.start_text(system_fixture("daemon-20x4.conf", sim.dir()), {"/bin/sh", "-c", run}));
        EXPECT_EQ(sim.wait_exit(10000), 0) << c.option;
        EXPECT_EQ(sim.output(), "\neval> 3\neval> \n") << c.option;
        // With -i the display is set up (and cleared, being quiet) before the
        // shell runs instead of the layout; with -ii its device is never opened.
        SIM_SCREEN screen = sim.screen();
        EXPECT_EQ(!sim.events().empty(), c.display_up) << c.option;
        EXPECT_EQ(screen.display_on, c.display_up) << c.option;
        for (const auto &row : screen.rows) EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << row;
    }
}
