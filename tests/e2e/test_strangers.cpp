// What an unprivileged local user can do to a daemon that runs as root: put
// their own FIFO, a link or a file where the daemon's FIFO belongs, race it
// during a reload, flood it. The user is uid 65534 in a child of the test;
// the shared directory is world-writable without the sticky bit, so none of
// the kernel's link and FIFO protections stands in for the daemon's checks.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

constexpr uid_t STRANGER = 65534;

// Runs action as the stranger in a child, which ends when action returns
// or, at the latest, with this object.
class Stranger {
public:
    explicit Stranger(const std::function<void()> &action)
    {
        pid = fork();
        if (pid == 0) {
            if (setresgid(STRANGER, STRANGER, STRANGER) != 0 || setresuid(STRANGER, STRANGER, STRANGER) != 0) _exit(3);
            action();
            _exit(0);
        }
    }
    ~Stranger() { finish(true); }
    // The child's exit status; -1 if it was killed.
    int finish(bool kill_it = false)
    {
        if (pid <= 0) return status;
        if (kill_it) kill(pid, SIGKILL);
        int raw = 0;
        waitpid(pid, &raw, 0);
        pid = -1;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return status;
    }

private:
    pid_t pid = -1;
    int status = -1;
};

int count_lines(const std::string &output, const std::string &part)
{
    std::istringstream in(output);
    std::string line;
    int n = 0;
    // A count of held-back repeats names its line too; it is no line of its own.
    while (std::getline(in, line)) n += line.find(part) != std::string::npos && line.rfind("last message repeated ", 0);
    return n;
}

class Strangers : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, as the daemon runs";
        ASSERT_EQ(chmod(sim.dir().c_str(), 0711), 0);  // the stranger may pass, not look or write
        ASSERT_EQ(mkdir(shared().c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared().c_str(), 0777), 0);
    }
    std::string shared() const { return sim.dir() + "/shared"; }
    std::string fifo() const { return shared() + "/lcd.fifo"; }
    std::string config() const { return sim.dir() + "/config.conf"; }
    bool start()
    {
        std::string widgets = read_file(VITRELUNE_FIXTURES "/faults/fifo-clock.conf");
        widgets.replace(widgets.find("@FIFO@"), 6, fifo());
        return sim.start_text(read_file(VITRELUNE_FIXTURES "/faults/display.conf") + widgets,
                              {VITRELUNE, "-F", "-q", "-f", "{config}"});
    }
    bool clock_runs()
    {
        return sim.wait_for([](const SIM_SCREEN &s) { return s.rows.size() > 1 && s.rows[1][2] == ':'; }, 10000);
    }
    // Watches the display for a second: the clock goes on, text never shows.
    bool never_shows(const std::string &text)
    {
        for (int i = 0; i < 20; i++) {
            if (shows(sim.screen(), text)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return !shows(sim.screen(), text);
    }

    SimRun sim;
};

}  // namespace

// The stranger makes the FIFO before the daemon starts and keeps writing to
// it; the daemon refuses it, and takes its own once the path is free again.
TEST_F(Strangers, FifoMadeBeforeTheStartIsRefused)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    Stranger stranger([&] {
        if (mkfifo(fifo().c_str(), 0666) != 0) _exit(1);
        int fd = open(fifo().c_str(), O_RDWR);
        if (write(fd, "stranger text\n", 14) != 14 || write(ready[1], "x", 1) != 1) _exit(2);
        pause();
    });
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the stranger could not make the FIFO";
    close(ready[0]);
    ASSERT_TRUE(start());
    ASSERT_TRUE(clock_runs()) << rows_of(sim.screen()) << sim.output();
    const std::string complaint = "[FIFO] \"" + fifo() + "\" belongs to user 65534, not to this daemon: refused";
    ASSERT_TRUE(eventually([&] { return sim.output().find(complaint) != std::string::npos; })) << sim.output();
    EXPECT_TRUE(never_shows("stranger")) << rows_of(sim.screen());

    stranger.finish(true);
    ASSERT_EQ(unlink(fifo().c_str()), 0);  // the administrator clears the path
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), "own fifo"); })) << sim.output();
    EXPECT_TRUE(sim.wait_for_text("own fifo", 5000)) << rows_of(sim.screen());
    struct stat st;
    ASSERT_EQ(lstat(fifo().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(count_lines(sim.output(), complaint), 1) << sim.output();
    EXPECT_EQ(unexpected_lines(sim.output(), {complaint, "was removed or replaced"}), "");
}

// A link to root's own FIFO: the daemon must not read it through the link,
// or it would take root's messages away from their reader.
TEST_F(Strangers, LinkToRootsFifoIsNotFollowed)
{
    const std::string roots = sim.dir() + "/root.fifo";
    ASSERT_EQ(mkfifo(roots.c_str(), 0600), 0);
    int held = open(roots.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(write(held, "root secret\n", 12), 12);
    ASSERT_EQ(Stranger([&] { _exit(symlink(roots.c_str(), fifo().c_str()) == 0 ? 0 : 1); }).finish(), 0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(clock_runs()) << rows_of(sim.screen()) << sim.output();
    const std::string complaint = "[FIFO] \"" + fifo() + "\" is a symbolic link: refused";
    ASSERT_TRUE(eventually([&] { return sim.output().find(complaint) != std::string::npos; })) << sim.output();
    EXPECT_TRUE(never_shows("root secret"));
    int left = 0;
    ASSERT_EQ(ioctl(held, FIONREAD, &left), 0);
    EXPECT_EQ(left, 12) << "root's FIFO was read through the link";
    close(held);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {complaint}), "");
}

// A writer that never stops: the display goes on updating and shows whole
// messages of the flood.
TEST_F(Strangers, FloodDoesNotHoldUpTheDisplay)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(clock_runs()) << rows_of(sim.screen()) << sim.output();
    int fd = -1;
    ASSERT_TRUE(eventually([&] { return (fd = open(fifo().c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }));
    fcntl(fd, F_SETFL, 0);  // blocking, as `yes FLOOD > fifo` writes
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::string line = "FLOOD\n";
        while (!stop && write(fd, line.data(), line.size()) > 0) {
        }
    });
    std::set<std::string> clock;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    while (std::chrono::steady_clock::now() < until) {
        SIM_SCREEN s = sim.screen();
        if (s.rows.size() > 1) clock.insert(s.rows[1].substr(0, 8));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(clock.size(), 3u) << "the clock stood still during the flood";
    EXPECT_TRUE(shows(sim.screen(), "FLOOD")) << rows_of(sim.screen());
    stop = true;
    close(fd);  // the flood's write fails and its loop ends
    flood.join();
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
}

// A writer that came first made a regular file: one complaint, not one per
// update, and the FIFO works as soon as the file is gone.
TEST_F(Strangers, RegularFileInPlaceIsReportedOnceThenTheFifoIsMade)
{
    ASSERT_EQ(
        Stranger([&] { _exit(send_fifo(fifo(), "x") ? 1 : (creat(fifo().c_str(), 0644) >= 0 ? 0 : 2)); }).finish(), 0);
    ASSERT_TRUE(start());
    ASSERT_TRUE(clock_runs()) << rows_of(sim.screen()) << sim.output();
    const std::string complaint = "\"" + fifo() + "\" already exists, but is not a FIFO";
    ASSERT_TRUE(eventually([&] { return sim.output().find(complaint) != std::string::npos; })) << sim.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // fifteen more reads
    EXPECT_EQ(count_lines(sim.output(), complaint), 1) << sim.output();
    ASSERT_EQ(unlink(fifo().c_str()), 0);
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), "works now"); })) << sim.output();
    EXPECT_TRUE(sim.wait_for_text("works now", 5000)) << rows_of(sim.screen());
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {complaint}), "");
}

// Deleted while running: made anew and read; a writer that holds it open
// between messages is no error.
TEST_F(Strangers, DeletedFifoIsMadeAgainAndAHeldWriterIsNoError)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), "first"); }));
    ASSERT_TRUE(sim.wait_for_text("first", 5000)) << rows_of(sim.screen());
    ASSERT_EQ(unlink(fifo().c_str()), 0);
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), "second"); })) << sim.output();
    ASSERT_TRUE(sim.wait_for_text("second", 5000)) << rows_of(sim.screen());

    int fd = open(fifo().c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "held\n", 5), 5);
    EXPECT_TRUE(sim.wait_for_text("held", 5000)) << rows_of(sim.screen());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // reads that find nothing
    close(fd);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
}

// The stranger tries to make the FIFO all the time while the daemon reloads
// again and again: the path is never free, so the FIFO stays root's.
TEST_F(Strangers, ReloadsNeverHandTheFifoOver)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), "before"); }));
    ASSERT_TRUE(sim.wait_for_text("before", 5000)) << rows_of(sim.screen());
    pid_t daemon = daemon_with(config());
    ASSERT_GT(daemon, 0);
    int won[2];
    ASSERT_EQ(pipe(won), 0);
    Stranger stranger([&] {
        for (;;) {
            if (mkfifo(fifo().c_str(), 0666) == 0 && write(won[1], "x", 1) == 1) send_fifo(fifo(), "stranger");
            usleep(200);
        }
    });
    close(won[1]);
    for (int i = 0; i < 10; i++) {
        kill(daemon, SIGHUP);
        // Sent again until it shows: what the old image had not read yet
        // goes with it.
        const std::string text = "reload " + std::to_string(i);
        ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), text) && sim.wait_for_text(text, 300); }))
            << rows_of(sim.screen()) << sim.output();
        struct stat st;
        ASSERT_EQ(lstat(fifo().c_str(), &st), 0);
        ASSERT_EQ(st.st_uid, 0u) << "after reload " << i;
    }
    stranger.finish(true);
    char c;
    fcntl(won[0], F_SETFL, O_NONBLOCK);
    EXPECT_LE(read(won[0], &c, 1), 0) << "the stranger made the FIFO during a reload";
    close(won[0]);
    EXPECT_EQ(daemon_with(config()), daemon);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_NE(access(fifo().c_str(), F_OK), 0) << "a real stop removes the FIFO";
    EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
}

// file::readline on a FIFO nobody writes: an answer at once, not a display
// that hangs in open().
TEST(StrangersReadline, FifoInPlaceOfTheFileAnswersAtOnce)
{
    EntryDir dir;
    std::string fifo = dir.path("lines");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string conf = dir.config("Display 'Shell'\nDisplay Shell {\n  Driver 'none'\n}\n");
    ENTRY_RUN r = run_vitrelune({"-ii", "-f", conf}, "file::readline('" + fifo + "', 1)\n", nullptr, 10000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "\neval> ''\neval> \n");
    EXPECT_EQ(r.err, "readline couldn't open file '" + fifo + "': not a regular file\n");
}
