// The live view in a terminal (a pseudo-terminal here): the program's
// messages stay below the display through every redraw, and no more of them
// than fit, so the display never scrolls away.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test_entry_support.h"

namespace {

const std::string TOOL = VITRELUNE_BINARY_DIR "/sim/vitrelune-sim";
const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";

const std::string MARQUEE = read_file(VITRELUNE_FIXTURES "/sim/marquee-16x2.conf");

struct Terminal {
    int status = -1;
    std::string output;
};

// Runs argv on a pseudo-terminal of rows x 80 until it ends; writes input
// once output contains after, if given.
Terminal run_on_terminal(const std::vector<std::string> &argv, int rows, const std::string &after = "",
                         const std::string &input = "")
{
    Terminal t;
    int master = -1;
    const pid_t child = start_on_terminal(argv, rows, &master);
    if (child < 0) return t;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool sent = input.empty();
    while (std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {.fd = master, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the last holder of the terminal is gone
        t.output.append(buf, size_t(n));
        if (!sent && t.output.find(after) != std::string::npos)
            sent = write(master, input.data(), input.size()) == ssize_t(input.size());
    }
    kill(child, SIGKILL);  // no-op when it ended in time
    int st = 0;
    waitpid(child, &st, 0);
    close(master);
    t.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return t;
}

// The frames the view drew: what follows each "cursor home", as lines, with
// the erase sequences and carriage returns dropped.
std::vector<std::vector<std::string>> frames(const std::string &output)
{
    std::vector<std::vector<std::string>> out;
    size_t pos = output.find("\033[H");
    while (pos != std::string::npos) {
        size_t next = output.find("\033[H", pos + 3);
        std::string f = output.substr(pos + 3, next == std::string::npos ? std::string::npos : next - pos - 3);
        for (const char *seq : {"\033[K", "\033[J", "\r"})
            for (size_t at; (at = f.find(seq)) != std::string::npos;) f.erase(at, strlen(seq));
        std::vector<std::string> lines;
        size_t p = 0, nl;
        while ((nl = f.find('\n', p)) != std::string::npos) {
            lines.push_back(f.substr(p, nl - p));
            p = nl + 1;
        }
        out.push_back(lines);
        pos = next;
    }
    return out;
}

bool has_line(const std::vector<std::string> &frame, const std::string &text)
{
    for (const std::string &l : frame)
        if (l == text) return true;
    return false;
}

TEST(SimLive, MessagesStayBelowTheDisplay)
{
    EntryDir dir;
    std::string conf = dir.config(MARQUEE);
    // ten lines of messages, then the daemon, whose marquee redraws the view
    std::string script =
        "for i in 1 2 3 4 5 6 7 8 9 10; do echo message $i >&2; done; exec " + PROGRAM + " -F -f " + conf;
    Terminal t = run_on_terminal({TOOL, "-f", conf, "--seconds", "3", "--", "/bin/sh", "-c", script}, 8);
    EXPECT_EQ(t.status, 0) << t.output;
    std::vector<std::vector<std::string>> all = frames(t.output);
    size_t first = all.size();
    for (size_t i = 0; i < all.size() && first == all.size(); i++)
        if (has_line(all[i], "message 10")) first = i;
    ASSERT_LT(first, all.size()) << t.output;
    int redraws = 0;
    for (size_t i = first + 1; i < all.size(); i++) {
        const std::vector<std::string> &f = all[i];
        // a row of the display, its second row, the state, then the newest messages that fit
        ASSERT_EQ(f.size(), 7u) << i;
        EXPECT_EQ(f[0].front(), '|');
        EXPECT_EQ(f[2].rfind("state ", 0), 0u) << f[2];
        EXPECT_EQ(std::vector<std::string>(f.begin() + 3, f.end()),
                  (std::vector<std::string>{"message 7", "message 8", "message 9", "message 10"}));
        redraws += f[0] != all[i - 1][0];
    }
    EXPECT_GE(redraws, 3);  // the marquee moved while the messages stayed
}

// Ctrl-C in the terminal reaches the tool first: the picture still shows
// the layout, not the cleared display.
TEST(SimLive, CtrlCKeepsTheLayout)
{
    EntryDir dir;
    std::string conf = dir.config(MARQUEE);
    std::string screen = dir.path("screen.txt");
    Terminal t =
        run_on_terminal({TOOL, "-f", conf, "--screen", screen, "--", PROGRAM, "-F", "-f", conf}, 24, "marquee", "\003");
    EXPECT_EQ(t.status, 0) << t.output;
    std::string kept = read_file(screen);
    EXPECT_NE(kept.find("marquee"), std::string::npos) << kept;
}

}  // namespace
