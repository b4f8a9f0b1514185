// A daemon started as root with a User key: it opens its display, binds
// its client port, then runs as that user for good. Its commands, its FIFO,
// its client server, a reconnect and a reload (a client connected through
// it) all work as the user, and a device the user may not open is named
// with the group that would let it.
// Each test makes its own system user (useradd) and removes it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

// The account tools take a lock on /etc/passwd; tests running beside each
// other wait their turn.
int run(const std::string &command)
{
    int rc = -1;
    for (int attempt = 0; attempt < 50 && rc != 0; attempt++) {
        if (attempt) usleep(100000);
        rc = system((command + " >/dev/null 2>&1").c_str());
        if (WIFEXITED(rc) && WEXITSTATUS(rc) != 10 && WEXITSTATUS(rc) != 1) break;  // 1, 10: cannot lock
    }
    return rc;
}

// A system user with its own group, and a second group it is not in.
class TestAccount {
public:
    TestAccount()
    {
        const std::string tag = std::to_string(getpid() % 100000) + std::to_string(rand() % 1000);
        name = "vlt" + tag;
        other_group = "vlg" + tag;
        made = run("useradd --system --user-group --no-create-home --shell /usr/sbin/nologin " + name) == 0 &&
               run("groupadd --system " + other_group) == 0;
        const struct passwd *pw = getpwnam(name.c_str());
        if (made && pw) uid = pw->pw_uid, gid = pw->pw_gid;
    }
    ~TestAccount()
    {
        run("userdel " + name);
        run("groupdel " + name);
        run("groupdel " + other_group);
    }
    std::string name, other_group;
    uid_t uid = 0;
    gid_t gid = 0;
    bool made = false;
};

// The first line of the answer to a command on connection fd, past the
// notes the server sends unasked ("listen s"); "" when nobody answers
// within 5 s.
std::string say(int fd, const std::string &command)
{
    struct timeval tv = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    const std::string text = command + "\n";
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) return "";
    for (;;) {
        std::string line;
        char c;
        ssize_t n;
        while ((n = read(fd, &c, 1)) == 1 && c != '\n') line += c;
        if (n != 1) return line;  // no more within the time
        if (line.rfind("listen ", 0) != 0 && line.rfind("ignore ", 0) != 0) return line;
    }
}

// The first line a new client gets after saying hello.
std::string hello(int port)
{
    int fd = connect_loopback(port);
    std::string line = say(fd, "hello");
    if (fd >= 0) close(fd);
    return line;
}

// The named lines of /proc/PID/status, each as its text after the colon.
std::string status_line(pid_t pid, const std::string &name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 2);
    return "";
}

int count(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class Privileges : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to start as root and leave it";
        if (access("/usr/sbin/useradd", X_OK) != 0) GTEST_SKIP() << "needs useradd (passwd)";
        ASSERT_TRUE(account.made) << "useradd failed";
        // The user reaches its files in the run's directory, and owns the
        // outputs a reloaded image of the emulator opens again, and the
        // directory of its FIFO (as /run/vitrelune would be).
        ASSERT_EQ(chmod(sim.dir().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(run_dir().c_str(), 0755), 0);
        ASSERT_EQ(chown(run_dir().c_str(), account.uid, account.gid), 0);
        for (const std::string &f : {sim.screen_file(), sim.png_file(), sim.log_file()}) {
            std::ofstream(f).close();
            ASSERT_EQ(chown(f.c_str(), account.uid, account.gid), 0);
        }
    }
    std::string run_dir() const { return sim.dir() + "/run"; }
    std::string config() const { return sim.dir() + "/user.conf"; }

    // The configuration as a package installs it: root's, read by the user's group.
    void write_config(const std::string &shown)
    {
        title = shown;
        std::string text = read_file(VITRELUNE_FIXTURES "/system/privileges.conf");
        for (const auto &[from, to] : std::vector<std::pair<std::string, std::string>>{
                 {"@USER@", account.name}, {"@DIR@", sim.dir()}, {"@PORT@", std::to_string(port)}, {"@TITLE@", shown}})
            for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
        std::ofstream(config(), std::ios::trunc) << text;
        ASSERT_EQ(chown(config().c_str(), 0, account.gid), 0);
        ASSERT_EQ(chmod(config().c_str(), 0640), 0);
    }

    bool start(const std::string &node, SIM_RUN_OPTIONS o = {})
    {
        write_config("as user");
        o.tool_args = {"-f", config(), "--device-node", node};
        return sim.start_text("", {VITRELUNE, "-F", "-q", "-f", config()}, o);
    }

    // The whole layout: the title, the command's output, the FIFO's message.
    bool shows_layout(const std::string &title, const std::string &message)
    {
        return sim.wait_for(
            [&](const SIM_SCREEN &s) {
                return shows(s, title) && shows(s, "uid " + std::to_string(account.uid)) && shows(s, "fifo " + message);
            },
            15000);
    }

    // Every id is the user's, the groups its own, no capability is left.
    void expect_unprivileged(pid_t pid)
    {
        const std::string u = std::to_string(account.uid), g = std::to_string(account.gid);
        EXPECT_EQ(status_line(pid, "Uid"), u + "\t" + u + "\t" + u + "\t" + u);
        EXPECT_EQ(status_line(pid, "Gid"), g + "\t" + g + "\t" + g + "\t" + g);
        EXPECT_EQ(status_line(pid, "Groups"), g + " ");
        for (const char *set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            EXPECT_EQ(status_line(pid, set), "0000000000000000") << set;
    }

    // The loss shows at the next transfer, which the message brings about.
    void lose_display_and_get_it_back(int times, const std::string &message)
    {
        sim.vanish(ENODEV);
        ASSERT_TRUE(send_fifo(fifo(), message));
        EXPECT_TRUE(
            eventually([&] { return count(sim.output(), "HD44780: display back on /dev/parport0") == times; }, 15000))
            << sim.output();
        EXPECT_TRUE(shows_layout(title, message)) << rows_of(sim.screen()) << sim.output();
    }
    std::string fifo() const { return run_dir() + "/vitrelune.fifo"; }

    TestAccount account;
    SimRun sim;
    std::string title;
    int port = free_port();
};

}  // namespace

TEST_F(Privileges, RunsAsTheUserThroughAReconnectAndAReload)
{
    SIM_RUN_OPTIONS o;
    o.faults.return_ms = 1500;
    ASSERT_TRUE(start("root:" + account.name + ":0660", o));
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), "one"); })) << sim.output();
    ASSERT_TRUE(shows_layout("as user", "one")) << rows_of(sim.screen()) << sim.output();
    const pid_t pid = daemon_with(config());
    ASSERT_GT(pid, 0);
    expect_unprivileged(pid);
    struct stat st;
    ASSERT_EQ(stat(fifo().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, account.uid);
    EXPECT_EQ(hello(port).rfind("connect LCDproc", 0), 0u);
    const int held = connect_loopback(port);
    EXPECT_EQ(say(held, "hello").rfind("connect LCDproc", 0), 0u);
    EXPECT_EQ(say(held, "screen_add kept"), "success");

    // The display comes back through an open made by the user.
    lose_display_and_get_it_back(1, "two");

    // The reloaded image starts as the user: it reads the file through its
    // group, opens the device, its FIFO and its port again, and once more
    // gets the display back after a loss.
    ASSERT_EQ(chown((sim.dir() + "/input.fifo").c_str(), account.uid, account.gid), 0);
    write_config("reloaded");
    kill(pid, SIGHUP);
    ASSERT_TRUE(sim.wait_for([](const SIM_SCREEN &s) { return shows(s, "reloaded"); }, 15000))
        << rows_of(sim.screen()) << sim.output();
    ASSERT_TRUE(send_fifo(fifo(), "three"));
    ASSERT_TRUE(shows_layout("reloaded", "three")) << rows_of(sim.screen()) << sim.output();
    EXPECT_EQ(daemon_with(config()), pid);
    expect_unprivileged(pid);
    EXPECT_TRUE(eventually([&] { return hello(port).rfind("connect LCDproc", 0) == 0; })) << sim.output();
    // A client connected before goes on with its screen.
    EXPECT_EQ(say(held, "screen_add kept"), "huh? Screen already exists");
    close(held);
    lose_display_and_get_it_back(2, "four");

    EXPECT_EQ(sim.stop(SIGTERM), 0) << sim.output();
    EXPECT_EQ(unexpected_lines(sim.output(), {"display lost on /dev/parport0", "display back on /dev/parport0"}), "");
    EXPECT_EQ(sim.violations(), 0);
}

// As the packaged service starts it: as the user from the first instruction
// (setpriv), the configuration read through the user's group, the device
// through the node's group.
TEST_F(Privileges, StartedAsTheUserItRunsAsTheUser)
{
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv (util-linux)";
    write_config("from the start");
    SIM_RUN_OPTIONS o;
    o.tool_args = {"-f", config(), "--device-node", "root:" + account.name + ":0660"};
    const std::vector<std::string> as_user = {"/usr/bin/setpriv", "--reuid=" + account.name, "--regid=" + account.name,
                                              "--init-groups"};
    std::vector<std::string> command = as_user;
    for (const std::string &arg :
         {std::string(VITRELUNE), std::string("-F"), std::string("-q"), std::string("-f"), config()})
        command.push_back(arg);
    ASSERT_TRUE(sim.start_text("", command, o));
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), "one"); })) << sim.output();
    ASSERT_TRUE(shows_layout("from the start", "one")) << rows_of(sim.screen()) << sim.output();
    const pid_t pid = daemon_with(config());
    ASSERT_GT(pid, 0);
    expect_unprivileged(pid);
    EXPECT_EQ(hello(port).rfind("connect LCDproc", 0), 0u);
    EXPECT_EQ(sim.stop(SIGTERM), 0) << sim.output();
    EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
    EXPECT_EQ(sim.violations(), 0);
}

// Root opened the device at the start; the reloaded image, as the user, may
// not: the message names the device and the group that owns it.
TEST_F(Privileges, ADeviceTheUserMayNotOpenIsNamedWithItsGroup)
{
    ASSERT_TRUE(start("root:" + account.other_group + ":0660"));
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), "one"); })) << sim.output();
    ASSERT_TRUE(shows_layout("as user", "one")) << rows_of(sim.screen()) << sim.output();
    kill(daemon_with(config()), SIGHUP);
    EXPECT_EQ(sim.wait_exit(15000), 1) << sim.output();
    EXPECT_NE(sim.output().find("HD44780: open(/dev/parport0) failed: Permission denied; join group '" +
                                account.other_group + "' (it owns /dev/parport0) or run as root"),
              std::string::npos)
        << sim.output();
}

// The check names the key of an account the daemon could not switch to.
TEST_F(Privileges, TheCheckRefusesAnAccountItCannotSwitchTo)
{
    const struct {
        std::string keys;
        std::string message;
    } cases[] = {
        {"User 'vlt-nobody-here'",
         ":4: User: user 'vlt-nobody-here' does not exist; expected the name of a system user"},
        {"User 'root'", ":4: User: user 'root' is root; expected an unprivileged user"},
        {"Group 'nogroup'", ":4: Group: 'Group' is set but 'User' is not; expected both, or 'User' alone"},
        {"User '" + account.name + "'\nGroup 'vlg-none-here'",
         ":5: Group: group 'vlg-none-here' does not exist; expected the name of a group"},
    };
    for (const auto &c : cases) {
        write_config("checked");
        std::string text = read_file(config());
        text.replace(text.find("User '" + account.name + "'"), 6 + account.name.size() + 1, c.keys);
        std::ofstream(config(), std::ios::trunc) << text;
        const ENTRY_RUN r = run_vitrelune({"-t", "-f", config()});
        EXPECT_EQ(r.status, 1) << c.keys << r.err;
        EXPECT_NE(r.err.find(config() + c.message), std::string::npos) << c.keys << "\n" << r.err;
    }
    // The account that exists passes, with the file root's and read by its group.
    write_config("checked");
    const ENTRY_RUN r = run_vitrelune({"-t", "-f", config()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}
