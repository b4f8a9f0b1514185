// What a command run by the daemon can reach: neither the command nor the
// worker that runs it holds the daemon's descriptors (the client server's
// listener and connections, the display device, the FIFO), so a client that
// says goodbye sees its connection end, and a command cannot write to the
// display or take the client port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

// Reads until the peer closes (true) or timeout_ms pass (false).
bool sees_end(int fd, int timeout_ms)
{
    for (;;) {
        struct pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return true;
    }
}

// The descriptors above standard error in an `ls -l /proc/PID/fd` listing,
// as "N -> target".
std::vector<std::string> above_stderr(const std::string &listing)
{
    std::vector<std::string> out;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        size_t start = line.rfind(' ', arrow - 1) + 1;
        int fd = atoi(line.c_str() + start);
        if (fd > 2) out.push_back(line.substr(start));
    }
    return out;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines) out += "  " + l + "\n";
    return out;
}

}  // namespace

TEST(Descriptors, NeitherAWorkerNorItsCommandHoldsTheDaemons)
{
    int port = free_port();
    SimRun sim;
    std::string dir = sim.dir();
    std::string text = read_file(VITRELUNE_FIXTURES "/clients/clients-20x4.conf");
    text.replace(text.find("@PORT@"), 6, std::to_string(port));
    // The command's worker is forked only once the FIFO says so, when a
    // client is already connected.
    text += "Plugin FIFO {\n    fifopath '" + dir + "/go.fifo'\n}\n";
    text += "Widget Fds {\n    class 'Text'\n    expression strlen(fifo::read()) > 0 ? exec('ls -l /proc/$PPID/fd > " +
            dir + "/worker.txt; ls -l /proc/self/fd > " + dir +
            "/command.txt; echo listed', 100000) : ''\n    width 6\n    update 100\n}\n";
    text.replace(text.find("Row4.Col1 'Clock'"), 17, "Row4.Col1 'Clock'\n    Row4.Col12 'Fds'");
    ASSERT_TRUE(sim.start_text(text, {VITRELUNE, "-F", "-q", "-f", "{config}"}));
    ASSERT_TRUE(eventually([&] { return access((dir + "/go.fifo").c_str(), F_OK) == 0; })) << sim.output();

    int client = -1;
    ASSERT_TRUE(eventually([&] { return (client = connect_loopback(port)) >= 0; })) << sim.output();
    ASSERT_EQ(write(client, "hello\n", 6), 6);
    {
        FILE *fifo = fopen((dir + "/go.fifo").c_str(), "w");
        ASSERT_NE(fifo, nullptr);
        fputs("go\n", fifo);
        fclose(fifo);
    }
    ASSERT_TRUE(sim.wait_for_text("listed", 10000)) << rows_of(sim.screen()) << sim.output();

    std::vector<std::string> worker = above_stderr(read_file(dir + "/worker.txt"));
    std::vector<std::string> command = above_stderr(read_file(dir + "/command.txt"));
    // The worker holds only the pipe it reads the command from; the command
    // only the directory ls is listing.
    for (const std::string &fd : worker) EXPECT_NE(fd.find("pipe:"), std::string::npos) << fd;
    EXPECT_LE(command.size(), 1u) << joined(command);
    for (const std::string &fd : command) EXPECT_NE(fd.find("/proc/"), std::string::npos) << fd;

    // Its goodbye ends the connection, although a worker was forked meanwhile.
    ASSERT_EQ(write(client, "bye\n", 4), 4);
    EXPECT_TRUE(sees_end(client, 5000)) << "the connection stayed open after bye";
    close(client);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
}
