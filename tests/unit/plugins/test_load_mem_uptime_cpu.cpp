#include "plugins/plugin_cpuinfo.h"
#include "plugins/plugin_loadavg.h"
#include "plugins/plugin_meminfo.h"
#include "plugins/plugin_uptime.h"

#include "plugin_fixture.h"

#include <cstdlib>
#include <sstream>

namespace {

// Each of the four plugins with its seam, started on a file and ended.
struct SmallPlugin {
    void (*set_path)(const char *);
    int (*init)(void);
    void (*exit)(void);
};

const SmallPlugin LOADAVG = {plugin_loadavg_set_path, plugin_init_loadavg, plugin_exit_loadavg};
const SmallPlugin UPTIME = {plugin_uptime_set_path, plugin_init_uptime, plugin_exit_uptime};
const SmallPlugin MEMINFO = {plugin_meminfo_set_path, plugin_init_meminfo, plugin_exit_meminfo};
const SmallPlugin CPUINFO = {plugin_cpuinfo_set_path, plugin_init_cpuinfo, plugin_exit_cpuinfo};

class SmallPlugins : public PluginTest {
protected:
    void use(const SmallPlugin &plugin, const std::string &path)
    {
        plugin.set_path(path.c_str());
        plugin.init();
        started.push_back(&plugin);
    }
    ~SmallPlugins() override
    {
        for (const SmallPlugin *plugin : started) {
            plugin->exit();
            plugin->set_path(nullptr);
        }
    }
    std::vector<const SmallPlugin *> started;
    FakeClock clock;
};

TEST_F(SmallPlugins, LoadAverages)
{
    use(LOADAVG, fixture("loadavg"));
    EXPECT_DOUBLE_EQ(number("loadavg(1)"), 0.52);
    EXPECT_DOUBLE_EQ(number("loadavg(2.9)"), 0.58);
    EXPECT_DOUBLE_EQ(number("loadavg(3)"), 0.59);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(text("loadavg(0)"), "");
    EXPECT_EQ(text("loadavg(4)"), "");
    EXPECT_EQ(text("loadavg(99999999999)"), "");
    EXPECT_EQ(messages(), (Messages{"loadavg(0): index out of range!", "loadavg(4): index out of range!",
                                    "loadavg(2147483647): index out of range!"}));
}

TEST_F(SmallPlugins, LoadAverageFailures)
{
    std::string path = dir + "/loadavg";
    use(LOADAVG, path);
    for (const char *content : {"", "0.5 0.6", "abc def ghi", "\x01\x02\xff"}) {
        write("loadavg", content);
        LOADAVG.exit();  // opens the file anew
        capture.clear();
        EXPECT_EQ(text("loadavg(1)"), "") << content;
        EXPECT_EQ(messages(), Messages{"getloadavg() failed!"}) << content;
    }
    // A file that cannot be opened is not tried again.
    LOADAVG.exit();
    LOADAVG.set_path((dir + "/missing").c_str());
    text("loadavg(1)");
    write("missing", "1 2 3\n");
    EXPECT_EQ(text("loadavg(1)"), "");
}

TEST_F(SmallPlugins, UptimeReadsAtMostEveryHundredMilliseconds)
{
    std::string path = write("uptime", "100.5 1.0\n");
    use(UPTIME, path);
    EXPECT_DOUBLE_EQ(number("uptime()"), 100.5);
    write("uptime", "200.5 1.0\n");
    FakeClock::advance_ms(50);
    EXPECT_DOUBLE_EQ(number("uptime()"), 100.5);
    FakeClock::advance_ms(100);
    EXPECT_DOUBLE_EQ(number("uptime()"), 200.5);
}

TEST_F(SmallPlugins, UptimeFormatted)
{
    use(UPTIME, fixture("uptime"));
    EXPECT_EQ(text("uptime('%d days %H:%M:%S')"), "1 days 02:03:04");
    EXPECT_EQ(text("uptime('%s')"), "93784");
    EXPECT_EQ(text("uptime('a', 'b')"), "");
    EXPECT_EQ(messages(), Messages{"uptime(): wrong number of parameters"});
}

TEST(Struptime, FormatRules)
{
    const struct {
        uint32_t seconds;
        const char *format;
        const char *expected;
    } cases[] = {
        {93784, "%d days %H:%M:%S", "1 days 02:03:04"},
        {3725, "%h h %m min %s s", "1 h 62 min 3725 s"},
        {0, "100%%", "100%"},
        {0, "%x", "%x"},
        {59, "end %", "end %"},
        {4294967295u, "%d", "49710"},
    };
    for (const auto &c : cases) EXPECT_STREQ(struptime(c.seconds, c.format), c.expected) << c.format;
    std::string wide(300, 'w');
    EXPECT_EQ(std::string(struptime(1, wide.c_str())), std::string(255, 'w'));
    std::string near_end = std::string(253, '-') + "%s";
    EXPECT_EQ(std::string(struptime(123456, near_end.c_str())), std::string(253, '-') + "12");
}

TEST_F(SmallPlugins, UptimeFailures)
{
    use(UPTIME, dir + "/missing");
    EXPECT_EQ(text("uptime()"), "");
    UPTIME.exit();
    UPTIME.set_path(write("uptime", "garbage").c_str());
    EXPECT_EQ(text("uptime()"), "");
    EXPECT_EQ(messages(), (Messages{"parse(/proc/uptime) failed!", "parse(/proc/uptime) failed!"}));
}

TEST_F(SmallPlugins, MemoryFiguresInKilobytes)
{
    use(MEMINFO, fixture("meminfo"));
    EXPECT_EQ(text("meminfo('MemTotal')"), "16316412");
    EXPECT_EQ(text("meminfo('memtotal')"), "16316412");
    EXPECT_EQ(text("meminfo('Hugepagesize')"), "2048");
    EXPECT_EQ(text("meminfo('Shmem')"), "77");
    EXPECT_EQ(text("meminfo('HugePages_Total')"), "");
    EXPECT_EQ(text("meminfo('nosuch')"), "");
    EXPECT_TRUE(messages().empty());
}

TEST_F(SmallPlugins, CpuInfoLastProcessorWins)
{
    use(CPUINFO, fixture("cpuinfo"));
    EXPECT_EQ(text("cpuinfo('model name')"), "Intel(R) Core(TM) i5 CPU B");
    EXPECT_EQ(text("cpuinfo('processor')"), "1");
    EXPECT_EQ(text("cpuinfo('FLAGS')"), "");
    EXPECT_EQ(text("cpuinfo('nosuch')"), "");
}

TEST_F(SmallPlugins, CacheWindows)
{
    std::string mem = write("meminfo", "MemFree: 1 kB\n");
    std::string cpu = write("cpuinfo", "cpu MHz: 1\n");
    use(MEMINFO, mem);
    use(CPUINFO, cpu);
    EXPECT_EQ(text("meminfo('MemFree')"), "1");
    EXPECT_EQ(text("cpuinfo('cpu MHz')"), "1");
    write("meminfo", "MemFree: 2 kB\n");
    write("cpuinfo", "cpu MHz: 2\n");
    FakeClock::advance_ms(10);
    EXPECT_EQ(text("meminfo('MemFree')"), "1");
    FakeClock::advance_ms(1);
    EXPECT_EQ(text("meminfo('MemFree')"), "2");
    EXPECT_EQ(text("cpuinfo('cpu MHz')"), "1");
    FakeClock::advance_ms(990);
    EXPECT_EQ(text("cpuinfo('cpu MHz')"), "2");
}

// The widgets of one pass ask within the same millisecond: the first read
// serves them all, whatever the file says by the time the last one asks.
TEST_F(SmallPlugins, CallersOfOneMillisecondShareOneRead)
{
    struct Case {
        const SmallPlugin *plugin;
        const char *file, *expression, *before, *after, *expected;
    };
    const Case cases[] = {
        {&LOADAVG, "loadavg", "loadavg(1)", "0.50 0.60 0.70 1/90 7\n", "0.90 0.60 0.70 1/90 7\n", "0.5"},
        {&UPTIME, "uptime", "uptime()", "100.5 1.0\n", "200.5 1.0\n", "100.5"},
        {&MEMINFO, "meminfo", "meminfo('MemFree')", "MemFree: 1 kB\n", "MemFree: 2 kB\n", "1"},
        {&CPUINFO, "cpuinfo", "cpuinfo('cpu MHz')", "cpu MHz: 1\n", "cpu MHz: 2\n", "1"},
    };
    for (const Case &c : cases) {
        use(*c.plugin, write(c.file, c.before));
        EXPECT_EQ(text(c.expression), c.expected) << c.file;
        write(c.file, c.after);
        EXPECT_EQ(text(c.expression), c.expected) << c.file;
    }
}

TEST_F(SmallPlugins, OpenFailuresAreReported)
{
    use(MEMINFO, dir + "/missing");
    use(CPUINFO, dir + "/missing");
    EXPECT_EQ(text("meminfo('MemTotal')"), "");
    EXPECT_EQ(text("cpuinfo('processor')"), "");
    EXPECT_EQ(messages(), (Messages{"fopen(/proc/meminfo) failed: No such file or directory",
                                    "fopen(/proc/cpuinfo) failed: No such file or directory"}));
}

TEST_F(SmallPlugins, MalformedLinesAreSkipped)
{
    std::string binary;
    for (int c = 1; c < 256; c++) binary += char(c);
    std::string junk = std::string(10000, 'k') + ": 1 kB\n" + binary + "\n:\n: kB\nkB\nNoColon 5 kB\n";
    use(MEMINFO, write("meminfo", junk + "MemTotal: 5 kB\n"));
    use(CPUINFO, write("cpuinfo", junk + "processor: 7\n"));
    EXPECT_EQ(text("meminfo('MemTotal')"), "5");
    EXPECT_EQ(text("meminfo('NoColon 5 kB')"), "");
    EXPECT_EQ(text("cpuinfo('processor')"), "7");
}

std::string real_field(const std::string &file, const std::string &name)
{
    std::istringstream in(read_file(file));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream rest(line.substr(name.size() + 1));
            std::string value;
            rest >> value;
            return value;
        }
    return "";
}

TEST_F(SmallPlugins, AgreeWithTheRealFiles)
{
    if (access("/proc/loadavg", R_OK) != 0) GTEST_SKIP() << "no /proc";
    use(LOADAVG, "/proc/loadavg");
    use(MEMINFO, "/proc/meminfo");
    use(UPTIME, "/proc/uptime");
    double before = strtod(read_file("/proc/loadavg").c_str(), nullptr);
    double load = number("loadavg(1)");
    double after = strtod(read_file("/proc/loadavg").c_str(), nullptr);
    EXPECT_TRUE(load == before || load == after) << load;
    EXPECT_EQ(text("meminfo('MemTotal')"), real_field("/proc/meminfo", "MemTotal"));
    double up = strtod(read_file("/proc/uptime").c_str(), nullptr);
    EXPECT_NEAR(number("uptime()"), up, 1.0);
}

}  // namespace
