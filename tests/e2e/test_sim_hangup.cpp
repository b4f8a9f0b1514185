// The emulator on a terminal that goes away (a closed window, a dropped ssh
// session): it ends the way Ctrl-C ends it, and takes the daemon it runs
// with it, directly and under a shell wrapper that has no trap of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "test_entry_support.h"

namespace {

const std::string TOOL = VITRELUNE_BINARY_DIR "/sim/vitrelune-sim";
const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";

const char *CONFIG = R"(Display 'Test'
Layout 'Test'
Display Test {
    Driver 'HD44780'
    Port '/dev/parport0'
    Model 'generic'
    Size '16x2'
}
Plugin FIFO {
    fifopath '@FIFO@'
}
Widget Message {
    class 'Text'
    expression fifo::read()
    width 16
    update 500
}
Layout Test {
    Row1.Col1 'Message'
}
)";

std::string command_line(pid_t pid)
{
    std::string line = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    for (char &c : line)
        if (c == '\0') c = ' ';
    return line;
}

// The processes whose command line holds text: the emulator and the daemon
// of one case, told apart from every other run by the configuration's path.
std::vector<pid_t> processes_naming(const std::string &text)
{
    std::vector<pid_t> found;
    DIR *proc = opendir("/proc");
    if (!proc) return found;
    while (struct dirent *e = readdir(proc)) {
        pid_t pid = pid_t(atoi(e->d_name));
        if (pid <= 0 || pid == getpid()) continue;
        std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        size_t state = stat.rfind(") ");
        if (state == std::string::npos || stat[state + 2] == 'Z') continue;  // gone, not yet reaped
        if (command_line(pid).find(text) != std::string::npos) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// The configuration with its FIFO at fifo, written into dir as name: its path.
std::string config_with_fifo(const EntryDir &dir, const std::string &fifo, const std::string &name)
{
    std::string text = CONFIG;
    text.replace(text.find("@FIFO@"), 6, fifo);
    return dir.config(text, name);
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

struct HangUpCase {
    const char *name;
    bool wrapped;  // run by bash, as a script like scripts/run-emulated would
};

class SimHangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(SimHangUp, ClosingTheTerminalEndsTheToolAndTheDaemon)
{
    EntryDir dir;
    std::string fifo = dir.path("hangup.fifo");
    std::string conf = config_with_fifo(dir, fifo, "hangup.conf");
    std::vector<std::string> argv = {TOOL, "-f", conf, "--", PROGRAM, "-F", "-f", conf};
    if (GetParam().wrapped) {
        std::string line;
        for (const std::string &a : argv) line += "'" + a + "' ";
        argv = {"/bin/bash", "-c", line + "; echo ended"};  // the echo keeps bash from exec'ing the tool
    }

    int master = -1;
    const pid_t child = start_on_terminal(argv, 24, &master);
    ASSERT_GT(child, 0);

    // Drain the terminal until the daemon has made its FIFO: it is running
    // and drawing, as a user would see it.
    std::string output;
    bool up = eventually([&] {
        struct pollfd p = {.fd = master, .events = POLLIN, .revents = 0};
        char buf[4096];
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            output.append(buf, size_t(n));
        }
        return exists(fifo) && processes_naming(conf).size() >= 2;
    });
    std::vector<pid_t> left = processes_naming(conf);
    ASSERT_TRUE(up) << "tool and daemon never came up; the terminal showed:\n" << output;

    close(master);  // the terminal goes away
    bool gone = eventually([&] { return processes_naming(conf).empty(); }, 2000);
    std::vector<pid_t> still = processes_naming(conf);
    for (pid_t pid : still) kill(pid, SIGKILL);  // leave nothing behind, even on failure
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(gone) << still.size() << " of the " << left.size()
                      << " processes still run, first: " << (still.empty() ? "" : command_line(still[0]));
    EXPECT_FALSE(exists(fifo)) << "the daemon did not end in order: its FIFO is left";
    if (!GetParam().wrapped) {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP) << "the exit status says the terminal hung up";
    }
}

INSTANTIATE_TEST_SUITE_P(Terminal, SimHangUp,
                         ::testing::Values(HangUpCase{"direct", false}, HangUpCase{"wrapped", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A SIGHUP that someone sends, not the terminal's, is still a reload of the
// program: the tool goes on.
TEST(SimHangUp, SighupFromAUserIsPassedOnAsAReload)
{
    EntryDir dir;
    std::string fifo = dir.path("reload.fifo");
    std::string conf = config_with_fifo(dir, fifo, "reload.conf");
    std::string screen = dir.path("screen.txt");
    pid_t tool = fork();
    if (tool == 0) {
        execl(TOOL.c_str(), TOOL.c_str(), "-f", conf.c_str(), "--quiet", "--seconds", "30", "--", PROGRAM.c_str(), "-F",
              "-f", conf.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(tool, 0);
    ASSERT_TRUE(eventually([&] { return exists(fifo); }));
    kill(tool, SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    EXPECT_EQ(waitpid(tool, &status, WNOHANG), 0) << "the tool ended on a reload";
    EXPECT_TRUE(eventually([&] { return exists(fifo); })) << "the daemon is back after its reload";
    kill(tool, SIGTERM);
    waitpid(tool, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "stopped in order";
}

}  // namespace
