#include "plugins/plugin_fifo.h"
#include "plugins/plugin_file.h"

#include "plugin_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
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
    mode_t saved = umask(0);   // as after detaching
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

TEST_F(Fifo, WriterHoldingTheFifoOpen)
{
    text("fifo::read()");
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "held", 4), 4);
    capture.clear();
    EXPECT_EQ(text("fifo::read()"), "held");    // read, though the writer stays
    EXPECT_TRUE(messages().empty()) << capture.joined();
    EXPECT_EQ(text("fifo::read()"), "held");
    EXPECT_EQ(messages(), Messages{"[FIFO] Error 11: Resource temporarily unavailable"});
    close(fd);
}

TEST_F(Fifo, RegularFileInItsPlace)
{
    write("lcd.fifo", "not a fifo");
    EXPECT_EQ(text("fifo::read()"), "");
    EXPECT_EQ(text("fifo::read()"), "");
    std::string error = "\"" + path + "\" already exists, but is not a FIFO\n";
    // Set-up and each call check the path; nothing is read from it.
    EXPECT_EQ(messages(), (Messages{"[FIFO] read 'Plugin:FIFO.fifopath', value is '" + path + "'", error,
                                    error, error}));
    plugin_exit_fifo();
    EXPECT_EQ(read_file(path), "not a fifo");
}

class FifoDefault : public PluginTest {};

TEST_F(FifoDefault, EmptyEntryFallsBackToTheDefaultPath)
{
    struct stat st;
    if (stat("/tmp/vitrelune.fifo", &st) == 0) GTEST_SKIP() << "/tmp/vitrelune.fifo is in use";
    configure("Plugin FIFO {\n  fifopath\n}\n");
    plugin_init_fifo();
    capture.clear();
    EXPECT_EQ(text("fifo::read()"), "");
    EXPECT_EQ(stat("/tmp/vitrelune.fifo", &st), 0);
    EXPECT_EQ(messages().at(0), "[FIFO] empty 'Plugin:FIFO.fifopath' entry from " + dir +
                                    "/test.conf, assuming '/tmp/vitrelune.fifo'");
    plugin_exit_fifo();
    EXPECT_NE(stat("/tmp/vitrelune.fifo", &st), 0);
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

}  // namespace
