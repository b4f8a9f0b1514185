#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/pid.h"
#include "core_test_util.h"
#include "support/capture.h"

namespace {

class Pid : public ::testing::Test {
protected:
    void put(const std::string &text) const { std::ofstream(file) << text; }
    std::string contents() const
    {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Only the PID file itself may remain: no temporary file left behind.
    size_t files() const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir)) ++n;
        return n;
    }

    TempDir temp;
    const std::string &dir = temp.dir;
    std::string file = temp.path("vitrelune.pid");
    MessageCapture log;
};

}  // namespace

TEST_F(Pid, CreatesTheFileWithOurId)
{
    ASSERT_EQ(pid_init(file.c_str()), 0);
    EXPECT_EQ(contents(), std::to_string(getpid()) + "\n");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(files(), 1u);
    EXPECT_EQ(log.joined(), "");
    EXPECT_EQ(pid_exit(file.c_str()), 0);
    EXPECT_EQ(files(), 0u);
}

TEST_F(Pid, StaleFileIsReplaced)
{
    pid_t dead = dead_pid();
    put(std::to_string(dead) + "\n");
    ASSERT_EQ(pid_init(file.c_str()), 0);
    EXPECT_EQ(contents(), std::to_string(getpid()) + "\n");
    EXPECT_EQ(log.joined(), "removing stale PID file " + file + "\n");
    EXPECT_EQ(files(), 1u);
}

TEST_F(Pid, LiveProcessKeepsTheFile)
{
    pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    put(std::to_string(child) + "\n");
    EXPECT_EQ(pid_init(file.c_str()), child);
    EXPECT_EQ(contents(), std::to_string(child) + "\n");
    EXPECT_EQ(files(), 1u);
    EXPECT_EQ(log.joined(), "");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(Pid, OurOwnIdIsAlreadyLocked)
{
    put(std::to_string(getpid()));
    EXPECT_EQ(pid_init(file.c_str()), 0);
    EXPECT_EQ(log.joined(), file + " already locked by us. uh-oh...\n");
    EXPECT_EQ(files(), 1u);
}

TEST_F(Pid, GarbageIsAScanFailure)
{
    for (const char *text : {"garbage\n", "", "0\n", "-1\n", "-4242\n", "99999999999\n"}) {
        log.clear();
        put(text);
        EXPECT_EQ(pid_init(file.c_str()), -1) << text;
        EXPECT_EQ(log.joined(), "scan(" + file + ") failed.\n") << text;
        EXPECT_EQ(contents(), text);
        EXPECT_EQ(files(), 1u) << text;
    }
}

TEST_F(Pid, UnreadablePidFile)
{
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);  // exists, but cannot be read as a file
    EXPECT_EQ(pid_init(file.c_str()), -1);
    EXPECT_EQ(log.joined(), "read(" + file + ") failed: Is a directory\n");
    EXPECT_EQ(files(), 1u);
}

TEST_F(Pid, UnwritableDirectoryFailsAtTheTemporaryFile)
{
    std::string missing = dir + "/nowhere/vitrelune.pid";
    EXPECT_EQ(pid_init(missing.c_str()), -1);
    EXPECT_EQ(log.joined(), "mkstemp(" + missing + ".XXXXXX) failed: No such file or directory\n");
    log.clear();
    // Root writes into a read-only directory anyway; drop that privilege
    // in a child so the permission check is real.
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
        _exit(pid_init(file.c_str()) == -1 && access(file.c_str(), F_OK) != 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
