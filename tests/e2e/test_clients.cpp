// LCD client programs on the emulated display: Debian's lcdproc client and a
// scripted client talk to the real daemon over TCP on loopback; their screens
// show inside the Clients widget while the rest of the layout goes on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

int sockets_of(pid_t pid)
{
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *d = opendir(fds.c_str());
    int n = 0;
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        char target[64] = "";
        if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof(target) - 1) > 0)
            n += std::string(target).rfind("socket:", 0) == 0;
    }
    if (d) closedir(d);
    return n;
}

// The peak resident memory of a process, in KiB.
long peak_kib(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = -1;
    while (in >> key)
        if (key == "VmHWM:") in >> value;
    return value;
}

// One connection of a scripted client.
class Client {
public:
    // receive_buffer: a small socket buffer, for a client that stops reading.
    explicit Client(int port, int receive_buffer = 0)
    {
        eventually([&] {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (receive_buffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
            struct sockaddr_in addr = {};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(uint16_t(port));
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0) return true;
            close(fd);
            fd = -1;
            return false;
        });
    }
    ~Client() { hang_up(); }
    bool connected() const { return fd >= 0; }
    void hang_up()
    {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int descriptor() const { return fd; }
    void send_raw(const std::string &text)
    {
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
    }
    // The next line the server sends that is not a listen/ignore note; "" on time-out.
    std::string line(int timeout_ms = 5000)
    {
        for (;;) {
            size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string l = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (l.rfind("listen ", 0) == 0 || l.rfind("ignore ", 0) == 0) continue;
                return l;
            }
            struct pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
            if (poll(&p, 1, timeout_ms) <= 0) return "";
            char buffer[4096];
            ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) return "";
            pending.append(buffer, size_t(n));
        }
    }
    std::string say(const std::string &command)
    {
        send_raw(command + "\n");
        return line();
    }

private:
    int fd = -1;
    std::string pending;
};

class Clients : public ::testing::Test {
protected:
    // settings: more lines for the Clients section.
    bool start(const std::string &settings = "", bool quiet = true)
    {
        std::string text = read_file(VITRELUNE_FIXTURES "/clients/clients-20x4.conf");
        text.replace(text.find("@PORT@"), 6, std::to_string(port) + "\n" + settings);
        if (!quiet) return sim.start_text(text, {VITRELUNE, "-F", "-f", "{config}"});
        return sim.start_text(text, {VITRELUNE, "-F", "-q", "-f", "{config}"});
    }
    std::string row(int r) { return sim.screen().rows.at(size_t(r)); }
    // The clock on row 4 still moves.
    bool clock_moves()
    {
        // The first screen may not be written yet when a client is already served.
        if (!sim.wait_for([](const SIM_SCREEN &s) { return s.rows.size() == 4; }, 5000)) return false;
        std::string before = row(3).substr(0, 8);
        return sim.wait_for([&](const SIM_SCREEN &s) { return s.rows.size() == 4 && s.rows[3].substr(0, 8) != before; },
                            3000);
    }
    // The client area shows nothing (no client screen).
    bool area_empty()
    {
        return sim.wait_for([](const SIM_SCREEN &s) { return s.rows.at(0) == std::string(20, ' '); }, 5000);
    }

    int port = free_port();
    SimRun sim;
};

}  // namespace

// Debian's own system-status client: its CPU, memory and load screens take
// turns inside the widget.
TEST_F(Clients, LcdprocShowsItsScreens)
{
    if (access("/usr/bin/lcdproc", X_OK) != 0)
        GTEST_SKIP() << "lcdproc is not installed (scripts/setup --test installs it)";
    ASSERT_TRUE(start());
    ASSERT_TRUE(sim.wait_for_text(":", 10000)) << rows_of(sim.screen()) << sim.output();
    EntryDir dir;
    std::string conf = dir.config("[lcdproc]\nForeground=yes\n", "lcdproc.conf");
    pid_t client = fork();
    if (client == 0) {
        execl("/usr/bin/lcdproc", "lcdproc", "-c", conf.c_str(), "-s", "127.0.0.1", "-p", std::to_string(port).c_str(),
              "-f", "C", "M", "L", static_cast<char *>(nullptr));
        _exit(127);
    }
    bool cpu = false, memory = false;
    EXPECT_TRUE(sim.wait_for(
        [&](const SIM_SCREEN &s) {
            cpu = cpu || s.rows.at(0).rfind("CPU [", 0) == 0;
            memory = memory || s.rows.at(0).rfind("M ", 0) == 0;
            return cpu && memory;
        },
        30000))
        << rows_of(sim.screen());
    EXPECT_TRUE(clock_moves());
    kill(client, SIGTERM);
    waitpid(client, nullptr, 0);
    // Its screens go with it: the area is empty again.
    EXPECT_TRUE(area_empty()) << rows_of(sim.screen());
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
}

// A scripted client drives the widget kinds, priorities and deletion and
// gets the documented answers.
TEST_F(Clients, ScriptedClientDrawsAndRotates)
{
    ASSERT_TRUE(start());
    Client c(port);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.say("hello"), "connect LCDproc 0.5.9 protocol 0.3 lcd wid 20 hgt 3 cellwid 5 cellhgt 8");
    for (const char *command :
         {"client_set -name script", "screen_add a", "screen_set a -duration 8", "widget_add a t title",
          "widget_set a t {First}", "widget_add a s string", "widget_set a s 1 2 {second row}", "widget_add a h hbar",
          "widget_set a h 1 3 50", "screen_add b", "screen_set b -duration 8", "widget_add b s string",
          "widget_set b s 5 1 {screen b}"})
        ASSERT_EQ(c.say(command), "success") << command;
    EXPECT_TRUE(sim.wait_for(
        [](const SIM_SCREEN &s) {
            return s.rows.at(0).rfind("██ First ███", 0) == 0 && s.rows.at(1).rfind("second row", 0) == 0 &&
                   s.rows.at(2).rfind("\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2588 ", 0) == 0;
        },
        5000))
        << rows_of(sim.screen());
    // Equal priorities take turns, one second each.
    EXPECT_TRUE(sim.wait_for_text("    screen b", 5000)) << rows_of(sim.screen());
    EXPECT_TRUE(sim.wait_for_text("██ First", 5000)) << rows_of(sim.screen());
    ASSERT_EQ(c.say("screen_set b -priority alert"), "success");
    EXPECT_TRUE(sim.wait_for_text("    screen b", 5000)) << rows_of(sim.screen());
    ASSERT_EQ(c.say("screen_del b"), "success");
    EXPECT_TRUE(sim.wait_for_text("██ First", 5000)) << rows_of(sim.screen());
    EXPECT_EQ(c.say("widget_set a t"), "huh? Usage: widget_set <screenid> <widgetid> <widget-SPECIFIC-data>");
    EXPECT_EQ(c.say("widget_set a t x y"), "huh? Wrong number of arguments");
    EXPECT_EQ(c.say("screen_del b"), "huh? Unknown screen id");
    EXPECT_EQ(c.say("noop"), "noop complete");
    EXPECT_TRUE(clock_moves());
    c.send_raw("bye\n");
    EXPECT_EQ(c.line(), "") << "bye closes the connection";
    EXPECT_TRUE(area_empty()) << rows_of(sim.screen());
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
}

// Every address of Listen is served, IPv6 too; one that cannot be bound
// is reported and left out, and the others go on.
TEST_F(Clients, ListensOnEveryAddressOfTheList)
{
    ASSERT_TRUE(start("Listen '127.0.0.1 192.0.2.1 ::1'"));
    Client v4(port);
    ASSERT_TRUE(v4.connected());
    EXPECT_EQ(v4.say("hello").rfind("connect ", 0), 0u);
    int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in6 a6 = {};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(uint16_t(port));
    a6.sin6_addr = in6addr_loopback;
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a6), sizeof(a6)), 0) << strerror(errno);
    const char hello[] = "hello\n";
    ASSERT_EQ(send(fd, hello, sizeof(hello) - 1, MSG_NOSIGNAL), ssize_t(sizeof(hello) - 1));
    struct pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
    char answer[256] = "";
    ASSERT_GT(poll(&p, 1, 5000), 0);
    ASSERT_GT(recv(fd, answer, sizeof(answer) - 1, 0), 0);
    EXPECT_EQ(std::string(answer).rfind("connect LCDproc", 0), 0u) << answer;
    close(fd);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    std::string out = sim.output();
    EXPECT_EQ(unexpected_lines(out, {"Clients: cannot listen on 192.0.2.1 port"}), "");
    EXPECT_NE(out.find("cannot listen on 192.0.2.1 port " + std::to_string(port)), std::string::npos) << out;
}

// What a connection receives until the server closes it, and how it ends:
// "<eof>" for an orderly close, "<reset>" for a reset, "<open>" if it lasts
// beyond timeout_ms.
std::string until_closed(int fd, int timeout_ms)
{
    std::string got;
    for (;;) {
        struct pollfd p = {.fd = fd, .events = POLLIN, .revents = 0};
        if (poll(&p, 1, timeout_ms) <= 0) return got + "<open>";
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        if (n == 0) return got + "<eof>";
        if (n < 0) return got + "<reset>";
        got.append(buffer, size_t(n));
    }
}

// Connections that say no hello: at most a quarter of MaxClients may wait
// at once, and each for five seconds; one refused reads why before the
// orderly end, even when it sent a line first. Clients that said hello are
// never timed out.
TEST_F(Clients, SilentConnectionsCannotLockClientsOut)
{
    ASSERT_TRUE(start("MaxClients 8"));
    Client greeted(port);
    ASSERT_EQ(greeted.say("hello").rfind("connect ", 0), 0u);
    Client silent1(port), silent2(port);
    ASSERT_TRUE(silent1.connected() && silent2.connected());
    ASSERT_EQ(greeted.say("noop"), "noop complete");  // both are accepted by now
    Client refused(port);
    refused.send_raw("hello\n");
    EXPECT_EQ(until_closed(refused.descriptor(), 5000), "huh? Too many connections waiting for hello\n<eof>");
    EXPECT_EQ(until_closed(silent1.descriptor(), 10000), "huh? No hello\n<eof>");
    EXPECT_EQ(until_closed(silent2.descriptor(), 5000), "huh? No hello\n<eof>");
    EXPECT_EQ(greeted.say("noop"), "noop complete") << "idle for more than five seconds, and still served";
    Client late(port);
    EXPECT_EQ(late.say("hello").rfind("connect ", 0), 0u);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {"connections wait for their hello already; refusing"}), "");
}

// With no client connected the server rests (no frames); a connection
// wakes it: one that says no hello is still told off and closed in time,
// and a client after it is served and shown.
TEST_F(Clients, AConnectionWakesTheRestingServer)
{
    ASSERT_TRUE(start());
    {
        Client first(port);
        ASSERT_EQ(first.say("hello").rfind("connect ", 0), 0u);
    }
    ASSERT_TRUE(area_empty());
    usleep(500000);  // long enough to rest
    Client silent(port);
    ASSERT_TRUE(silent.connected());
    EXPECT_EQ(until_closed(silent.descriptor(), 10000), "huh? No hello\n<eof>");
    usleep(500000);
    Client c(port);
    ASSERT_EQ(c.say("hello").rfind("connect ", 0), 0u);
    ASSERT_EQ(c.say("screen_add s"), "success");
    ASSERT_EQ(c.say("widget_add s w string"), "success");
    ASSERT_EQ(c.say("widget_set s w 1 1 {awake}"), "success");
    EXPECT_TRUE(sim.wait_for_text("awake", 5000)) << rows_of(sim.screen());
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
}

namespace {

// A command and the backlight states the display then goes through, in
// order: "010" is off, on, off (blinking).
struct LIGHT_STEP {
    const char *command;
    const char *lights;
};

struct LIGHT_CASE {
    const char *name;
    std::vector<LIGHT_STEP> steps;
};

const LIGHT_CASE Lights[] = {
    // The screen on show switches the display's backlight; when no screen
    // asks, it is on again.
    {"ByTheScreen",
     {{"screen_set s -backlight off", "0"},
      {"screen_set s -backlight on", "1"},
      {"screen_set s -backlight blink", "010"},
      {"screen_del s", "1"}}},
    // A screen that leaves its backlight open follows its client's
    // backlight command; the screen's own word comes first; with the
    // client gone it is on again.
    {"ByTheClient",
     {{"backlight off", "0"},
      {"screen_set s -backlight on", "1"},
      {"screen_set s -backlight open", "0"},
      {"backlight toggle", "1"},
      {"backlight blink", "010"},
      {"backlight off", ""},
      {"bye", "1"}}},
};

class ClientLights : public Clients, public testing::WithParamInterface<LIGHT_CASE> {};

}  // namespace

TEST_P(ClientLights, TheBacklightFollowsWhatIsAsked)
{
    ASSERT_TRUE(start());
    Client c(port);
    ASSERT_EQ(c.say("hello").rfind("connect ", 0), 0u);
    ASSERT_EQ(c.say("screen_add s"), "success");
    for (const LIGHT_STEP &step : GetParam().steps) {
        if (strcmp(step.command, "bye") == 0)
            c.send_raw("bye\n");
        else
            ASSERT_EQ(c.say(step.command), "success") << step.command;
        for (const char *lit = step.lights; *lit; lit++)
            EXPECT_TRUE(sim.wait_for([&](const SIM_SCREEN &s) { return s.backlight == (*lit == '1'); }, 5000))
                << step.command << ": " << *lit << " of " << step.lights;
    }
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
}

INSTANTIATE_TEST_SUITE_P(Backlight, ClientLights, testing::ValuesIn(Lights),
                         [](const testing::TestParamInfo<LIGHT_CASE> &i) { return std::string(i.param.name); });

// output drives the display's general-purpose outputs (here the eight of
// a parallel-port GPO latch), and is harmless on a display without them.
TEST(ClientsOutputs, DriveTheDisplaysOutputs)
{
    const struct {
        const char *display;       // more lines of the display section
        std::vector<int> latched;  // the latch after output 5, on, off, 160; none without one
    } cases[] = {
        {"    GPOs 8\n    Wire.GPO 'INIT'\n", {5, 255, 0, 160}},
        {"", {}},
    };
    for (const auto &c : cases) {
        int port = free_port();
        std::string text = read_file(VITRELUNE_FIXTURES "/sim/parport8.conf");
        text.insert(text.find("    Size"), c.display);
        text += "Layout 'L'\nClients {\n    Port " + std::to_string(port) +
                "\n}\nWidget Area {\n    class 'Clients'\n    width 20\n    height 4\n}\nLayout L {\n    Row1.Col1 "
                "'Area'\n}\n";
        SimRun sim;
        ASSERT_TRUE(sim.start_text(text, {VITRELUNE, "-F", "-q", "-f", "{config}"})) << sim.output();
        // The latch as the driver last set it (one output at a time), -1 never.
        auto latch = [&] {
            int value = -1;
            for (const SIM_LOGGED_EVENT &e : sim.events())
                if (e.type == "gpo") value = e.value;
            return value;
        };
        Client client(port);
        ASSERT_EQ(client.say("hello").rfind("connect ", 0), 0u) << sim.output();
        const char *const outputs[] = {"output 5", "output on", "output off", "output 160"};
        for (size_t i = 0; i < std::size(outputs); i++) {
            EXPECT_EQ(client.say(outputs[i]), "success");
            if (i < c.latched.size()) {
                EXPECT_TRUE(eventually([&] { return latch() == c.latched[i]; }, 5000)) << outputs[i];
            }
        }
        EXPECT_EQ(client.say("noop"), "noop complete");
        EXPECT_EQ(sim.stop(SIGTERM), 0);
        if (c.latched.empty()) {
            EXPECT_EQ(latch(), -1);
        }
        EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
    }
}

// The check knows the Clients keys and fails on a bad value of each,
// naming the key, its place and what it expects.
TEST(ClientsCheck, BadValuesFailTheCheck)
{
    const struct {
        const char *line, *message;
    } cases[] = {
        {"Listen '127.0.0.1 nowhere'",
         "Clients: 'nowhere' is not an IP address; expected addresses such as '127.0.0.1 ::1'"},
        {"Heartbeat 'sometimes'", "Clients: bad Heartbeat 'sometimes'; expected 'open', 'on' or 'off'"},
        {"Backlight 'dim'", "Clients: bad Backlight 'dim'; expected 'open', 'on' or 'off'"},
        {"MaxPriority 'urgent'",
         "Clients: bad MaxPriority 'urgent'; expected 'background', 'info', 'foreground', 'alert' or 'input'"},
        {"TitleSpeed 11", "TitleSpeed"},
        {"WaitTime 0", "WaitTime"},
    };
    EntryDir dir;
    for (const auto &c : cases) {
        std::string text = read_file(VITRELUNE_FIXTURES "/clients/clients-20x4.conf");
        text.replace(text.find("@PORT@"), 6, "13666\n" + std::string(c.line));
        std::string conf = dir.config(text);
        ENTRY_RUN r = run_vitrelune({"-t", "-f", conf});
        EXPECT_EQ(r.status, 1) << c.line << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.line << ": " << r.err;
        EXPECT_NE(r.err.find(conf + ":"), std::string::npos) << c.line << ": the place is named: " << r.err;
    }
    std::string good = read_file(VITRELUNE_FIXTURES "/clients/clients-20x4.conf");
    good.replace(good.find("@PORT@"), 6,
                 "13666\nListen '127.0.0.1 ::1'\nHeartbeat 'on'\nBacklight 'open'\nMaxPriority 'alert'\n"
                 "TitleSpeed 0\nWaitTime 8");
    ENTRY_RUN r = run_vitrelune({"-t", "-f", dir.config(good)});
    EXPECT_EQ(r.status, 0) << r.err;
}

// A socket bound to the loopback address at port, as another program
// would bind it; -1 when the port is taken.
int bind_port(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 && listen(fd, 1) == 0) return fd;
    close(fd);
    return -1;
}

// A reload keeps the listening socket: another program trying to bind the
// port all through it never gets it, and clients are served after it.
TEST_F(Clients, ReloadKeepsThePort)
{
    ASSERT_TRUE(start("Listen '127.0.0.1'", false));
    Client before(port);
    ASSERT_EQ(before.say("hello").rfind("connect ", 0), 0u);
    pid_t daemon = daemon_with(sim.dir());
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(eventually([&] { return catches(daemon, SIGHUP); }));
    kill(daemon, SIGHUP);
    int stolen = 0, tries = 0;
    bool reloaded = false;
    for (; tries < 20000 && !reloaded; tries++) {
        int fd = bind_port(port);
        if (fd >= 0) {
            stolen++;
            close(fd);
        }
        reloaded = sim.output().find("vitrelune: reloaded") != std::string::npos;
        usleep(500);
    }
    ASSERT_TRUE(reloaded) << sim.output();
    for (int i = 0; i < 200; i++) {  // and while the new image starts its main loop
        int fd = bind_port(port);
        stolen += fd >= 0;
        if (fd >= 0) close(fd);
        usleep(1000);
    }
    EXPECT_EQ(stolen, 0) << "in " << tries << " tries";
    Client after(port);
    ASSERT_TRUE(after.connected());
    EXPECT_EQ(after.say("hello").rfind("connect ", 0), 0u);
    EXPECT_EQ(daemon_with(sim.dir()), daemon) << "the same process";
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {"vitrelune: reloaded"}), "");
    EXPECT_EQ(sim.output().find("cannot listen"), std::string::npos) << sim.output();
}

// A reload is nothing a client program notices: the same connection goes
// on with its screens, a line the reload cut in two arrives whole, and
// Debian's lcdproc client (which ends when its connection does) keeps
// drawing.
TEST_F(Clients, ClientsKeepTheirScreensOverAReload)
{
    const bool lcdproc = access("/usr/bin/lcdproc", X_OK) == 0;
    ASSERT_TRUE(start("Listen '127.0.0.1'", false));
    Client c(port);
    ASSERT_EQ(c.say("hello").rfind("connect ", 0), 0u);
    for (const char *command : {"client_set -name keeper", "screen_add a", "screen_set a -priority foreground",
                                "widget_add a s string", "widget_set a s 1 1 {kept}", "widget_add a t string"})
        EXPECT_EQ(c.say(command), "success") << command;
    pid_t program = 0;
    EntryDir dir;
    if (lcdproc) {
        std::string conf = dir.config("[lcdproc]\nForeground=yes\n", "lcdproc.conf");
        program = fork();
        if (program == 0) {
            execl("/usr/bin/lcdproc", "lcdproc", "-c", conf.c_str(), "-s", "127.0.0.1", "-p",
                  std::to_string(port).c_str(), "-f", "C", static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    ASSERT_TRUE(sim.wait_for_text("kept", 10000)) << rows_of(sim.screen());
    pid_t daemon = daemon_with(sim.dir());
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(eventually([&] { return !lcdproc || sockets_of(daemon) >= 3; })) << "lcdproc connects";
    c.send_raw("widget_set a t 1 2 {cut in");
    ASSERT_TRUE(eventually([&] { return catches(daemon, SIGHUP); }));
    kill(daemon, SIGHUP);
    ASSERT_TRUE(eventually([&] { return sim.output().find("vitrelune: reloaded") != std::string::npos; }))
        << sim.output();
    c.send_raw(" two}\n");
    EXPECT_EQ(c.line(10000), "success");
    EXPECT_TRUE(sim.wait_for(
        [](const SIM_SCREEN &s) {
            return s.rows.at(0).rfind("kept", 0) == 0 && s.rows.at(1).rfind("cut in two", 0) == 0;
        },
        10000))
        << rows_of(sim.screen());
    EXPECT_EQ(c.say("screen_add a"), "huh? Screen already exists");
    EXPECT_EQ(daemon_with(sim.dir()), daemon) << "the same process";
    if (lcdproc) {
        EXPECT_EQ(c.say("screen_del a"), "success");
        EXPECT_TRUE(sim.wait_for_text("CPU [", 10000)) << rows_of(sim.screen());
        EXPECT_TRUE(process_alive(program)) << "lcdproc still runs";
        kill(program, SIGTERM);
        waitpid(program, nullptr, 0);
    }
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {"vitrelune: reloaded"}), "");
}

// A port another program holds at start is tried again until it is free.
TEST_F(Clients, TakenPortIsTriedAgain)
{
    int holder = bind_port(port);
    ASSERT_GE(holder, 0);
    ASSERT_TRUE(start("Listen '127.0.0.1'", false));
    const std::string taken =
        "Clients: cannot listen on 127.0.0.1 port " + std::to_string(port) + ": Address already in use; trying again";
    ASSERT_TRUE(eventually([&] { return sim.output().find(taken) != std::string::npos; })) << sim.output();
    close(holder);
    const std::string back = "Clients: listening on 127.0.0.1 port " + std::to_string(port) + " at last";
    ASSERT_TRUE(eventually([&] { return sim.output().find(back) != std::string::npos; }, 20000)) << sim.output();
    Client c(port);
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.say("hello").rfind("connect ", 0), 0u);
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {taken, back}), "");
}

// Floods, long lines and garbage get protocol errors; the display keeps
// updating; a client killed mid-screen leaves nothing behind.
TEST_F(Clients, LimitsAndMalformedInputLeaveTheDisplayRunning)
{
    ASSERT_TRUE(start());
    Client c(port);
    ASSERT_TRUE(c.connected());
    ASSERT_EQ(c.say("hello").rfind("connect ", 0), 0u);
    c.send_raw(std::string(5000, 'x') + "\n");
    EXPECT_EQ(c.line(), "huh? Line too long");
    c.send_raw(std::string("\x01\xff{\"\\ \t\r\n", 9));
    EXPECT_EQ(c.line(), "huh? Invalid command \"\x01\xff{\"\\\"");
    // Six times the limit at once: however the seconds of the count fall,
    // one of them gets more than its 500 (the commands above count too).
    const int sent = 3000;
    std::string flood;
    for (int i = 0; i < sent; i++) flood += "noop\n";
    c.send_raw(flood);
    int refused = 0, answered = 0;
    for (int i = 0; i < sent; i++) {
        std::string answer = c.line();
        refused += answer == "huh? Too many commands, slow down";
        answered += answer == "noop complete";
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(answered, 0);
    EXPECT_EQ(refused + answered, sent);
    EXPECT_TRUE(clock_moves());

    Client other(port);
    ASSERT_TRUE(other.connected());
    other.say("hello");
    for (const char *command : {"screen_add x", "widget_add x s string", "widget_set x s 1 1 {half done}"})
        ASSERT_EQ(other.say(command), "success");
    ASSERT_TRUE(sim.wait_for_text("half done", 5000)) << rows_of(sim.screen());
    other.hang_up();  // as if the program were killed
    EXPECT_TRUE(area_empty()) << rows_of(sim.screen());
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(
        unexpected_lines(sim.output(), {"sent a line longer than 1024 bytes", "sends more than 500 commands a second"}),
        "");
}

// A client that never reads while another client makes its screen come and
// go (each time it is told "listen" and "ignore" with its 60 KB screen id):
// once its answers reach the cap it is cut off at once, its descriptor
// closed and its memory freed; the daemon's memory does not follow.
TEST_F(Clients, ClientThatDoesNotReadIsCutOffAtTheCap)
{
    ASSERT_TRUE(start("MaxLine 65536"));
    Client victim(port, 4096);
    ASSERT_TRUE(victim.connected());
    ASSERT_EQ(victim.say("hello").rfind("connect ", 0), 0u);
    const std::string id(60000, 'v');
    ASSERT_EQ(victim.say("screen_add " + id), "success");
    Client helper(port);
    ASSERT_TRUE(helper.connected());
    ASSERT_EQ(helper.say("hello").rfind("connect ", 0), 0u);
    pid_t daemon = daemon_with(sim.dir());
    ASSERT_GT(daemon, 0);
    const int sockets = sockets_of(daemon);  // the listener and both clients
    const long peak = peak_kib(daemon);
    ASSERT_GT(peak, 0);

    // Each cycle sends the victim 120 KB; 150 would be 18 MB.
    int cycles = 0;
    for (; cycles < 150 && sockets_of(daemon) == sockets; cycles++) {
        ASSERT_EQ(helper.say("screen_add h"), "success");
        ASSERT_EQ(helper.say("screen_set h -priority alert"), "success");
        usleep(200000);  // a frame or more: the victim's screen goes
        ASSERT_EQ(helper.say("screen_del h"), "success");
        usleep(200000);  // and comes back
    }
    EXPECT_EQ(sockets_of(daemon), sockets - 1) << "after " << cycles << " cycles";
    EXPECT_LT(cycles, 150);
#ifndef __SANITIZE_ADDRESS__
    // AddressSanitizer keeps freed blocks aside to catch late uses, so there
    // the peak counts every answer ever queued: only the descriptor tells.
    EXPECT_LT(peak_kib(daemon) - peak, 16 * 1024) << "KiB more at the peak after " << cycles << " cycles";
#endif
    // The victim finds its connection reset, however much it still had to read.
    struct pollfd p = {.fd = victim.descriptor(), .events = POLLIN, .revents = 0};
    bool reset = false;
    for (int i = 0; i < 1000 && !reset && poll(&p, 1, 5000) > 0; i++) {
        char buffer[65536];
        reset = recv(victim.descriptor(), buffer, sizeof(buffer), 0) <= 0;
    }
    EXPECT_TRUE(reset);
    // Its screen has gone; the other client is served as before.
    ASSERT_EQ(helper.say("screen_add mine"), "success");
    ASSERT_EQ(helper.say("widget_add mine s string"), "success");
    ASSERT_EQ(helper.say("widget_set mine s 1 1 {still here}"), "success");
    EXPECT_TRUE(sim.wait_for_text("still here", 5000)) << rows_of(sim.screen());
    EXPECT_TRUE(clock_moves());
    EXPECT_EQ(sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(sim.output(), {"does not read its answers; disconnected"}), "");
}
