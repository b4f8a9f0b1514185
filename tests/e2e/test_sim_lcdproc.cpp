// Cross-check against software written elsewhere: LCDproc's LCDd with its
// hd44780 driver on an I2C expander (ConnectionType=i2c, /dev/i2c-1, 20x4)
// runs under the shim; what its clients put up must appear on the emulated
// screen, with no timing violation.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

const std::string FIXTURES = VITRELUNE_FIXTURES "/sim/";
const char LCDD[] = "/usr/sbin/LCDd";
const char LCDPROC[] = "/usr/bin/lcdproc";

// Speaks LCDproc's line protocol to LCDd; retries while LCDd starts up.
int connect_lcdd(int port)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        if (int s = connect_loopback(port); s >= 0) return s;
        usleep(50000);
    }
    return -1;
}

std::string lcdd_config(const std::string &dir, int port)
{
    std::string text = read_file(FIXTURES + "LCDd.conf");
    text.replace(text.find("@PORT@"), 6, std::to_string(port));
    std::string path = dir + "/LCDd.conf";
    std::ofstream(path) << text;
    return path;
}

// LCDproc's lcdproc client, started plainly (it needs no emulator).
pid_t spawn_client(int port)
{
    std::string p = std::to_string(port);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(LCDPROC, LCDPROC, "-f", "-s", "127.0.0.1", "-p", p.c_str(), "A", (char *)nullptr);
        _exit(127);
    }
    return pid;
}

TEST(LcdprocCrossCheck, ClientScreensAppearWithoutViolations)
{
    if (access(LCDD, X_OK) != 0 || access(LCDPROC, X_OK) != 0)
        GTEST_SKIP() << "Debian's lcdproc package is not installed (scripts/setup --test installs it)";
    int port = free_port();
    SimRun lcdd;
    lcdd_config(lcdd.dir(), port);
    ASSERT_TRUE(lcdd.start(FIXTURES + "lcdd-i2c.conf", {LCDD, "-f", "-c", "{dir}/LCDd.conf"}));
    ASSERT_TRUE(lcdd.wait_for_text("HD44780 20x4", 10000)) << lcdd.output();  // LCDd's own start-up text

    int s = connect_lcdd(port);
    ASSERT_GE(s, 0) << lcdd.output();
    const char commands[] =
        "hello\nscreen_add s\nscreen_set s -priority foreground\n"
        "widget_add s w string\nwidget_set s w 3 2 {Cross-checked!}\n";
    ASSERT_EQ(write(s, commands, sizeof commands - 1), ssize_t(sizeof commands - 1));
    EXPECT_TRUE(lcdd.wait_for(
        [](const SIM_SCREEN &sc) { return sc.rows.size() == 4 && sc.rows[1] == "  Cross-checked!    "; }, 10000))
        << rows_of(lcdd.screen());
    close(s);

    pid_t client = spawn_client(port);
    ASSERT_GT(client, 0);
    EXPECT_TRUE(lcdd.wait_for_text("LCDproc", 10000)) << rows_of(lcdd.screen());
    kill(client, SIGTERM);
    waitpid(client, nullptr, 0);
    EXPECT_EQ(lcdd.stop(SIGTERM, 5000), 0) << lcdd.output();
    EXPECT_EQ(lcdd.screen().violations, 0);
    int violations = 0;
    for (const SIM_LOGGED_EVENT &e : lcdd.events()) violations += e.type == "violation";
    EXPECT_EQ(violations, 0);
}

}  // namespace
