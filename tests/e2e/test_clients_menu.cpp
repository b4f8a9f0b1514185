// Debian's menu and console clients on the emulated LCM-162 with its
// keypad (cancel, up, confirm, down): lcdexec's menu opens with the menu
// key and runs its command, lcdvc's keys move its view of the console.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

const int CANCEL = 0, UP = 1, CONFIRM = 2, DOWN = 3;  // the LCM-162's keys

// The parameter: the daemon reloads its file once the program is connected.
class ClientPrograms : public ::testing::TestWithParam<bool> {
protected:
    bool start()
    {
        std::string text =
            "Display 'LCM162'\nLayout 'L'\n"
            "Display LCM162 {\n Driver 'HD44780'\n Model 'LCM-162'\n Port '/dev/parport0'\n"
            " Size '16x2'\n UseBusy 1\n}\n"
            "Clients {\n Port " +
            std::to_string(port) +
            "\n}\n"
            "Widget Area {\n class 'Clients'\n width 16\n height 2\n}\n"
            "Layout L {\n Row1.Col1 'Area'\n}\n";
        return sim.start_text(text, {VITRELUNE, "-F", "-q", "-f", "{config}"}) && listening();
    }
    // The programs give up when nobody listens: they start once the daemon does.
    bool listening()
    {
        return eventually([&] {
            int fd = connect_loopback(port);
            if (fd >= 0) close(fd);
            return fd >= 0;
        });
    }
    // Starts program with its configuration (text) in the emulator's directory.
    pid_t spawn(const char *program, const std::string &name, const std::string &text)
    {
        std::string conf = sim.dir() + "/" + name;
        std::ofstream(conf) << text;
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(program, program, "-c", conf.c_str(), "-f", static_cast<char *>(nullptr));
            _exit(127);
        }
        return pid;
    }
    static bool has_socket(pid_t pid)
    {
        std::string fds = "/proc/" + std::to_string(pid) + "/fd";
        DIR *d = opendir(fds.c_str());
        bool found = false;
        while (struct dirent *e = d ? readdir(d) : nullptr) {
            char target[64] = "";
            if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof(target) - 1) > 0)
                found = found || std::string(target).rfind("socket:", 0) == 0;
        }
        if (d) closedir(d);
        return found;
    }
    void end(pid_t pid)
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    void press(int key)
    {
        sim.key(key, true);
        sim.key(key, false);
    }
    std::string row(int r) { return sim.screen().rows.at(size_t(r)); }
    // A reload is nothing a client program notices: it stays connected, its
    // menu and keys stay where they were.
    void reload_if_asked(pid_t program)
    {
        if (!GetParam()) return;
        ASSERT_TRUE(eventually([&] { return has_socket(program); })) << "it connects";
        pid_t daemon = daemon_with(sim.dir());
        ASSERT_GT(daemon, 0);
        ASSERT_TRUE(eventually([&] { return catches(daemon, SIGHUP); }));
        kill(daemon, SIGHUP);
        ASSERT_TRUE(eventually([&] { return sim.output().find("vitrelune: reloaded") != std::string::npos; }))
            << sim.output();
        // The same process, once its new image runs.
        EXPECT_TRUE(eventually([&] { return daemon_with(sim.dir()) == daemon; }));
    }
    std::vector<std::string> expected_lines() const
    {
        return GetParam() ? std::vector<std::string>{"vitrelune: reloaded"} : std::vector<std::string>{};
    }

    int port = free_port();
    SimRun sim;
};

}  // namespace

TEST_P(ClientPrograms, LcdexecRunsItsCommandFromTheKeypad)
{
    if (access("/usr/bin/lcdexec", X_OK) != 0)
        GTEST_SKIP() << "lcdexec is not installed (scripts/setup --test installs it)";
    ASSERT_TRUE(start());
    const std::string ran = sim.dir() + "/ran";
    pid_t lcdexec = spawn("/usr/bin/lcdexec", "lcdexec.conf",
                          "[lcdexec]\nAddress=127.0.0.1\nPort=" + std::to_string(port) +
                              "\nForeground=true\nShell=/bin/sh\n"
                              "[MainMenu]\nEntry=Other\nEntry=Touch\n"
                              "[Other]\nDisplayName=\"Say A\"\nExec=\"echo a\"\n"
                              "[Touch]\nDisplayName=\"Touch it\"\nExec=\"touch " +
                              ran + "\"\n");
    ASSERT_GT(lcdexec, 0);
    // It only has a menu: the display stays blank until the menu key opens
    // the main menu (two rows leave no room for its title).
    ASSERT_TRUE(eventually([&] { return has_socket(lcdexec); })) << "lcdexec connects";
    reload_if_asked(lcdexec);
    bool open = false;
    for (int i = 0; i < 5 && !open; i++) {  // its menu may be a moment behind its connection
        press(CANCEL);
        open = sim.wait_for_text(">lcdexec", 3000);
    }
    ASSERT_TRUE(open) << rows_of(sim.screen()) << sim.output();
    press(CONFIRM);
    ASSERT_TRUE(sim.wait_for_text(">Say A", 5000)) << rows_of(sim.screen());
    press(DOWN);
    ASSERT_TRUE(sim.wait_for_text(">Touch it", 5000)) << rows_of(sim.screen());
    EXPECT_NE(access(ran.c_str(), F_OK), 0);
    press(CONFIRM);
    bool done = false;
    for (int i = 0; i < 100 && !done; i++) {
        done = access(ran.c_str(), F_OK) == 0;
        if (!done) usleep(50000);
    }
    EXPECT_TRUE(done) << "lcdexec ran its command";
    EXPECT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return s.rows.at(0).find("Touch") == std::string::npos; }, 5000))
        << "the menu closed: " << rows_of(sim.screen());
    press(UP);  // closed: a key no one takes goes to the layout
    end(lcdexec);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), expected_lines()), "");
}

// lcdvc shows a console four rows by twenty in the 16x2 area; its Up and
// Down keys move its view of it.
TEST_P(ClientPrograms, LcdvcKeysReachIt)
{
    if (access("/usr/bin/lcdvc", X_OK) != 0) GTEST_SKIP() << "lcdvc is not installed";
    ASSERT_TRUE(start());
    // A console as the kernel's vcs and vcsa devices give it: the letters,
    // and rows, columns, cursor followed by letter and colour pairs.
    const char *const lines[4] = {"first console line  ", "second console line ", "third console line  ",
                                  "fourth console line "};
    std::string vcs, vcsa = {4, 20, 0, 0};
    for (const char *l : lines)
        for (const char *p = l; *p; p++) {
            vcs += *p;
            vcsa += *p;
            vcsa += '\x07';
        }
    std::ofstream(sim.dir() + "/vcs") << vcs;
    std::ofstream(sim.dir() + "/vcsa") << vcsa;
    pid_t lcdvc = spawn("/usr/bin/lcdvc", "lcdvc.conf",
                        "[lcdvc]\nAddress=127.0.0.1\nPort=" + std::to_string(port) +
                            "\nForeground=true\nvcsDevice=" + sim.dir() + "/vcs\nvcsaDevice=" + sim.dir() + "/vcsa\n");
    ASSERT_GT(lcdvc, 0);
    ASSERT_TRUE(sim.wait_for_text("console", 10000)) << rows_of(sim.screen()) << sim.output();
    reload_if_asked(lcdvc);
    ASSERT_TRUE(sim.wait_for_text("console", 10000)) << rows_of(sim.screen()) << sim.output();
    std::string before = row(0) + "|" + row(1);
    bool moved = false;
    for (int i = 0; i < 3 && !moved; i++) {
        press(DOWN);
        moved = sim.wait_for([&](const SIM_SCREEN &s) { return s.rows.at(0) + "|" + s.rows.at(1) != before; }, 2000);
    }
    EXPECT_TRUE(moved) << before << " stays after Down";
    std::string after = row(0) + "|" + row(1);
    press(UP);
    EXPECT_TRUE(sim.wait_for([&](const SIM_SCREEN &s) { return s.rows.at(0) + "|" + s.rows.at(1) != after; }, 5000))
        << after << " stays after Up";
    end(lcdvc);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), expected_lines()), "");
}

INSTANTIATE_TEST_SUITE_P(Reload, ClientPrograms, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &p) { return p.param ? "AfterAReload" : "Plain"; });
