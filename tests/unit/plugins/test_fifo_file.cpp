#include "plugins/plugin_fifo.h"
#include "plugins/plugin_file.h"

#include "plugin_fixture.h"
#include "runtime/fdwatch.h"

#include <chrono>

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Fifo : public PluginTest {
protected:
    Fifo()
    {
        path = dir + "/lcd.fifo";
        configure("Plugin FIFO {\n  fifopath '" + path + "'\n}\n");
        plugin_init_fifo();
        capture.clear();
    }
    ~Fifo() override { plugin_exit_fifo(); }

    // What another process does: open, write, close.
    void send(const std::string &data)
    {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, data.data(), data.size()), ssize_t(data.size()));
        close(fd);
    }
    bool is_fifo() const
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
    }
    std::string path;
};

TEST_F(Fifo, CreatedOnFirstUseAndRemovedAtExit)
{
    EXPECT_FALSE(is_fifo());
    EXPECT_EQ(text("fifo::read()"), "");
    EXPECT_TRUE(is_fifo());
    send("hello\n");
    EXPECT_EQ(text("fifo::read()"), "hello ");
    EXPECT_EQ(text("fifo::read()"), "hello ");
    send("a\tb\x01\x7f\x80\xff!");
    EXPECT_EQ(text("fifo::read()"), "a b \x7f  !");
    EXPECT_EQ(messages(), Messages{"[FIFO] read 'Plugin:FIFO.fifopath', value is '" + path + "'"});
    capture.clear();
    plugin_exit_fifo();
    EXPECT_FALSE(is_fifo());
    EXPECT_EQ(messages(), Messages{"plugin_fifo: Removing FIFO \"" + path + "\"\n"});
}

TEST_F(Fifo, CreatedForItsOwnerOnlyWhateverTheUmask)
{
    mode_t saved = umask(0);  // as after detaching
    EXPECT_EQ(text("fifo::read()"), "");
    umask(saved);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Fifo, ExistingFifoIsUsedAndKept)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    text("fifo::read()");
    send("kept");
    EXPECT_EQ(text("fifo::read()"), "kept");
    plugin_exit_fifo();
    EXPECT_TRUE(is_fifo());
}

TEST_F(Fifo, LongMessageEndsWithItsLastPiece)
{
    text("fifo::read()");
    send(std::string(79, 'a') + "bbb");
    EXPECT_EQ(text("fifo::read()"), "bbb" + std::string(76, 'a'));
}

TEST_F(Fifo, WriterHoldingTheFifoOpenIsNoError)
{
    text("fifo::read()");
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "held", 4), 4);
    capture.clear();
    EXPECT_EQ(text("fifo::read()"), "held");  // read, though the writer stays
    EXPECT_EQ(text("fifo::read()"), "held");  // nothing new: no error either
    EXPECT_TRUE(messages().empty()) << capture.joined();
    close(fd);
}

// The main loop's watch wakes for a line and reads it, then sleeps on: the
// writer's close is no event, since the daemon holds the pipe open for
// writing too. A pipe without a writer would report hang-up at once, every
// time the loop went to sleep.
TEST_F(Fifo, TheWatchWakesForALineAndSleepsThroughTheWritersClose)
{
    text("fifo::read()");
    send("woken\n");  // opens, writes and closes
    struct timespec at_most = {10, 0};
    fdwatch_wait(&at_most);  // the line is there: back at once, read
    int probe = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    int left = -1;
    EXPECT_EQ(ioctl(probe, FIONREAD, &left), 0);
    EXPECT_EQ(left, 0) << "the watch did not read the line";
    close(probe);
    const auto start = std::chrono::steady_clock::now();
    struct timespec nap = {0, 200000000};
    fdwatch_wait(&nap);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "woken by the close";
    EXPECT_EQ(text("fifo::read()"), "woken ");
}

// A writer that never stops: one call takes one bounded chunk and shows its
// newest whole line; the rest stays in the pipe for later calls.
TEST_F(Fifo, FloodIsReadInBoundedChunks)
{
    text("fifo::read()");
    capture.clear();
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    size_t written = 0;
    const std::string line = "FLOOD 12345\n";
    while (::write(fd, line.data(), line.size()) == ssize_t(line.size())) written += line.size();
    ASSERT_GT(written, 8192u);
    EXPECT_EQ(text("fifo::read()"), "FLOOD 12345 ");
    int left = 0;
    ASSERT_EQ(ioctl(fd, FIONREAD, &left), 0);
    EXPECT_EQ(size_t(left), written - 4096);
    EXPECT_EQ(text("fifo::read()"), "FLOOD 12345 ");
    EXPECT_TRUE(messages().empty()) << capture.joined();
    close(fd);
}

TEST_F(Fifo, RegularFileInItsPlace)
{
    write("lcd.fifo", "not a fifo");
    EXPECT_EQ(text("fifo::read()"), "");
    EXPECT_EQ(text("fifo::read()"), "");
    std::string error = "\"" + path + "\" already exists, but is not a FIFO\n";
    // Set-up and each call check the path; nothing is read from it.
    EXPECT_EQ(messages(),
              (Messages{"[FIFO] read 'Plugin:FIFO.fifopath', value is '" + path + "'", error, error, error}));
    plugin_exit_fifo();
    EXPECT_EQ(read_file(path), "not a fifo");
}

// What may stand at the FIFO's path instead of the daemon's own FIFO. None
// is read; each is named in one message.
struct Intruder {
    const char *name;
    void (*plant)(const std::string &path, const std::string &dir);
    const char *complaint;  // the part after the quoted path
};

void foreign_fifo(const std::string &path, const std::string &)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
}

void link_to_root_fifo(const std::string &path, const std::string &dir)
{
    ASSERT_EQ(mkfifo((dir + "/root.fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir + "/root.fifo").c_str(), path.c_str()), 0);
}

void second_name_of_root_fifo(const std::string &path, const std::string &dir)
{
    ASSERT_EQ(mkfifo((dir + "/root.fifo").c_str(), 0600), 0);
    ASSERT_EQ(link((dir + "/root.fifo").c_str(), path.c_str()), 0);
}

const Intruder intruders[] = {
    {"ForeignOwner", foreign_fifo,
     " belongs to user 65534, not to this daemon: refused; remove it, and the daemon makes its own"},
    {"SymbolicLink", link_to_root_fifo, " is a symbolic link: refused; name the FIFO itself in Plugin:FIFO.fifopath"},
    {"HardLink", second_name_of_root_fifo,
     " has 2 names (hard links): refused; remove it, and the daemon makes its own"},
};

class FifoIntruder : public Fifo, public ::testing::WithParamInterface<Intruder> {};

TEST_P(FifoIntruder, IsNeverRead)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    GetParam().plant(path, dir);
    int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);  // a reader of its own keeps the data
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "stranger\n", 9), 9);
    EXPECT_EQ(text("fifo::read()"), "");
    EXPECT_EQ(text("fifo::read()"), "");
    std::string complaint = "[FIFO] \"" + path + "\"" + GetParam().complaint;
    Messages got = messages();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), complaint);
    int left = 0;
    ASSERT_EQ(ioctl(writer, FIONREAD, &left), 0);
    EXPECT_EQ(left, 9) << "the daemon read from the intruder's FIFO";
    close(writer);
    plugin_exit_fifo();
    EXPECT_EQ(access(path.c_str(), F_OK), 0) << "somebody else's file was removed";
}

INSTANTIATE_TEST_SUITE_P(Cases, FifoIntruder, ::testing::ValuesIn(intruders),
                         [](const auto &info) { return std::string(info.param.name); });

// The path no longer names the open FIFO: what is there now is opened.
TEST_F(Fifo, DeletedWhileRunningIsMadeAgainAndRead)
{
    text("fifo::read()");
    ASSERT_EQ(unlink(path.c_str()), 0);
    text("fifo::read()");
    ASSERT_TRUE(is_fifo());
    send("again");
    EXPECT_EQ(text("fifo::read()"), "again");
    plugin_exit_fifo();
    EXPECT_FALSE(is_fifo()) << "the FIFO made anew is the daemon's and goes at exit";
}

TEST_F(Fifo, ReplacedByAStrangersFifoIsLetGo)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    text("fifo::read()");
    ASSERT_EQ(unlink(path.c_str()), 0);
    foreign_fifo(path, dir);
    int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "stranger", 8), 8);
    EXPECT_EQ(text("fifo::read()"), "");
    close(writer);
    plugin_exit_fifo();
    EXPECT_TRUE(is_fifo());
}

// A set-up that failed is tried again on the next call.
TEST_F(Fifo, MissingDirectoryIsRetried)
{
    configure("Plugin FIFO {\n  fifopath '" + dir + "/later/lcd.fifo'\n}\n");
    path = dir + "/later/lcd.fifo";
    EXPECT_EQ(text("fifo::read()"), "");
    ASSERT_EQ(mkdir((dir + "/later").c_str(), 0700), 0);
    text("fifo::read()");
    send("late");
    EXPECT_EQ(text("fifo::read()"), "late");
}

// A reload hands the FIFO to the new image instead of removing it, so
// nobody can slip their own FIFO in between; the new image removes it at
// a real stop.
TEST_F(Fifo, ReloadHandsTheFifoOver)
{
    text("fifo::read()");
    plugin_fifo_keep();
    plugin_exit_fifo();
    ASSERT_TRUE(is_fifo());
    plugin_init_fifo();
    EXPECT_EQ(getenv("VITRELUNE_FIFO_HANDOVER"), nullptr) << "commands would inherit the mark";
    text("fifo::read()");
    send("still here");
    EXPECT_EQ(text("fifo::read()"), "still here");
    plugin_exit_fifo();
    EXPECT_FALSE(is_fifo());
}

// The default path is the one a real daemon on this machine uses, so the
// test runs in a child with a private /tmp: a daemon (or a parallel test
// run) there is neither disturbed nor able to disturb it.
class FifoDefault : public PluginTest {
protected:
    static constexpr const char *DefaultPath = "/tmp/vitrelune.fifo";

    // What the child saw, one observation a line.
    std::string in_private_tmp()
    {
        int report[2];
        if (pipe(report) != 0) return "pipe failed";
        pid_t child = fork();
        if (child == 0) {
            close(report[0]);
            std::string seen = observe();
            ssize_t ignored = ::write(report[1], seen.data(), seen.size());
            (void)ignored;
            _exit(0);
        }
        close(report[1]);
        std::string seen;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(report[0], buffer, sizeof(buffer))) > 0) seen.append(buffer, n);
        close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return seen;
    }

private:
    std::string observe()
    {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0 || mkdir(dir.c_str(), 0700) != 0)
            return "no private /tmp";
        struct stat st;
        std::string seen;
        seen += std::string("before: ") + (stat(DefaultPath, &st) == 0 ? "present" : "absent") + "\n";
        configure("Plugin FIFO {\n  fifopath\n}\n");
        plugin_init_fifo();
        capture.clear();
        seen += "read: '" + text("fifo::read()") + "'\n";
        seen += std::string("while running: ") +
                (stat(DefaultPath, &st) == 0 && S_ISFIFO(st.st_mode) ? "FIFO" : "none") + "\n";
        plugin_exit_fifo();
        seen += std::string("after exit: ") + (stat(DefaultPath, &st) == 0 ? "present" : "absent") + "\n";
        for (const std::string &line : messages()) seen += "message: " + line + "\n";
        return seen;
    }
};

TEST_F(FifoDefault, EmptyEntryFallsBackToTheDefaultPath)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    std::string seen = in_private_tmp();
    if (seen == "no private /tmp") GTEST_SKIP() << seen;
    EXPECT_EQ(seen,
              "before: absent\n"
              "read: ''\n"
              "while running: FIFO\n"
              "after exit: absent\n"
              "message: [FIFO] empty 'Plugin:FIFO.fifopath' entry from " +
                  dir +
                  "/test.conf, assuming '/tmp/vitrelune.fifo'\n"
                  "message: plugin_fifo: Removing FIFO \"/tmp/vitrelune.fifo\"\n\n");
}

class File : public PluginTest {
protected:
    File() { plugin_init_file(); }
};

TEST_F(File, ReadsTheNthLine)
{
    std::string path = write("lines", "first\r\n" + std::string(200, 'x') + "\nthird\n");
    auto line = [&](int n) { return text("file::readline('" + path + "', " + std::to_string(n) + ")"); };
    EXPECT_EQ(line(1), "first");
    EXPECT_EQ(line(2), std::string(79, 'x'));
    EXPECT_EQ(line(3), "third");
    EXPECT_EQ(line(0), "");
    EXPECT_EQ(line(-2), "");
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(line(5), "");
    EXPECT_EQ(text("file::readline('" + dir + "/none', 1)"), "");
    EXPECT_EQ(messages(), (Messages{"readline requested line 5 but file only had 3 lines",
                                    "readline couldn't open file '" + dir + "/none'"}));
}

TEST_F(File, LastLineWithoutNewline)
{
    std::string path = write("tail", "a\nb");
    EXPECT_EQ(text("file::readline('" + path + "', 2)"), "b");
}

// Only regular files are read, and never by waiting: a FIFO without a
// writer would block open() and the display with it.
TEST_F(File, AnythingButARegularFileIsRefusedAtOnce)
{
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {fifo, dir, std::string("/dev/null")}) {
        capture.clear();
        EXPECT_EQ(text("file::readline('" + path + "', 1)"), "") << path;
        EXPECT_EQ(messages(), Messages{"readline couldn't open file '" + path + "': not a regular file"});
    }
}

// Nothing another user could have chosen is read: no link as the last name
// (a link to a root-only file would put its first line on the display), no
// stranger's file in a directory anybody may write, nothing in or through a
// directory a stranger made or may change, nor through a stranger's link.
TEST_F(File, NothingAStrangerCouldChooseIsRead)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t STRANGER = 65534;
    auto make_dir = [&](const std::string &name, mode_t mode, uid_t owner) {
        std::string path = dir + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
        return path;
    };
    auto make_link = [&](const std::string &target, const std::string &at, uid_t owner) {
        EXPECT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
        EXPECT_EQ(lchown(at.c_str(), owner, owner), 0) << at;
        return at;
    };
    auto make_file = [&](const std::string &name, const std::string &text, uid_t owner) {
        std::string path = write(name, text);
        EXPECT_EQ(chown(path.c_str(), owner, owner), 0) << path;
        return path;
    };
    const std::string secret = make_file("secret", "root only\n", 0);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string tmp = make_dir("tmp", 01777, 0);   // sticky, as /tmp
    const std::string open = make_dir("open", 0777, 0);  // not sticky: anybody may replace its entries
    const std::string evil = make_dir("tmp/evil", 0755, STRANGER);
    const std::string own = make_file("tmp/own", "mine\n", 0);
    const std::string theirs = make_file("tmp/theirs", "stranger\n", STRANGER);
    const std::string tmp_link = make_link(secret, tmp + "/link", STRANGER);
    const std::string evil_link = make_link(secret, evil + "/line", STRANGER);
    const std::string evil_file = make_file("tmp/evil/file", "stranger\n", STRANGER);
    const std::string through = make_link(dir, evil + "/sub", STRANGER);
    const std::string open_own = make_file("open/own", "mine\n", 0);
    const std::string own_link = make_link(secret, dir + "/own-link", 0);
    auto cannot = [](const std::string &path, const std::string &why) {
        return "readline couldn't open file '" + path + "': " + why;
    };
    const std::string theirs_tail = "it belongs to user 65534 and lies in a directory others can write";
    const std::string link_tail = "it is a symbolic link; name the file itself";
    auto dir_owned = [](const std::string &d, const std::string &f) {
        return "security error: directory '" + d + "' of '" + f +
               "' belongs to user 65534; make it root's (chown root '" + d + "')";
    };
    const struct {
        std::string path, text;
        Messages said;
    } cases[] = {
        {own, "mine", {}},
        {theirs, "", {cannot(theirs, theirs_tail)}},
        {tmp_link, "", {cannot(tmp_link, link_tail)}},
        {evil_link, "", {cannot(evil_link, link_tail)}},
        {evil_file, "", {dir_owned(evil, evil_file)}},
        {through + "/secret",
         "",
         {dir_owned(evil, through + "/secret"), "security error: link '" + through + "' on the way to '" + through +
                                                    "/secret' belongs to user 65534; remove it"}},
        {open_own,
         "",
         {"security error: group or others can write directory '" + open + "' of '" + open_own + "'; chmod go-w '" +
          open + "'"}},
        {own_link, "", {cannot(own_link, link_tail)}},
    };
    for (const auto &c : cases) {
        capture.clear();
        EXPECT_EQ(text("file::readline('" + c.path + "', 1)"), c.text) << c.path;
        EXPECT_EQ(messages(), c.said) << c.path;
    }
}

// A call reads the file's first bytes only, however large it is: a line
// that does not end within them is not read.
TEST_F(File, ReadsNoFurtherThanTheLimit)
{
    const std::string beyond = "first\n" + std::string(100000, 'x') + "\nthird\n";
    const size_t limit = FILE_READ_LIMIT;
    const std::string path = dir + "/big";
    auto not_within = [&](int n) {
        return Messages{"readline requested line " + std::to_string(n) + " of '" + path +
                        "', which does not end within its first 65536 bytes"};
    };
    const struct {
        std::string content;
        int n;
        std::string text;
        Messages said;
    } cases[] = {
        {beyond, 1, "first", {}},
        {beyond, 2, "", not_within(2)},
        {beyond, 3, "", not_within(3)},
        {std::string(limit - 4, 'a') + "\nb\n", 2, "b", {}},
        {std::string(limit - 1, 'a') + "\n", 1, std::string(79, 'a'), {}},
        {std::string(limit, 'a'), 1, std::string(79, 'a'), {}},  // the whole file: its last line counts
        {std::string(limit, 'a') + "\n", 1, "", not_within(1)},
        {std::string(limit - 1, 'a') + "\n", 2, "", {"readline requested line 2 but file only had 1 lines"}},
    };
    for (const auto &c : cases) {
        capture.clear();
        write("big", c.content);
        EXPECT_EQ(text("file::readline('" + path + "', " + std::to_string(c.n) + ")"), c.text) << c.content.size();
        EXPECT_EQ(messages(), c.said) << c.content.size() << " " << c.n;
    }
    // A gigabyte of one line (a sparse file, so no disk is used).
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
    close(fd);
    capture.clear();
    EXPECT_EQ(text("file::readline('" + path + "', 1)"), "");
    EXPECT_EQ(messages(), not_within(1));
}

}  // namespace
