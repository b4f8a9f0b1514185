#include "plugins/plugin_proc_stat.h"

#include "plugin_fixture.h"

#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

namespace {

class ProcStat : public PluginTest {
protected:
    void use(const std::string &path)
    {
        plugin_proc_stat_set_path(path.c_str());
        plugin_init_proc_stat();
    }
    ~ProcStat() override
    {
        plugin_exit_proc_stat();
        plugin_proc_stat_set_path(nullptr);
    }
};

TEST_F(ProcStat, KeysOfEveryLineKind)
{
    FakeClock clock;
    use(fixture("proc_stat"));
    const std::pair<const char *, const char *> cases[] = {
        {"proc_stat('cpu.user')", "100"},        {"proc_stat('cpu.sirq')", "7"},
        {"proc_stat('cpu0.user')", "50"},        {"proc_stat('CPU0.System')", "15"},
        {"proc_stat('cpu1.irq')", "3"},          {"proc_stat('cpu1.sirq')", ""},
        {"proc_stat('intr.sum')", "1000"},       {"proc_stat('intr.0')", "1"},
        {"proc_stat('intr.15')", "16"},          {"proc_stat('intr.16')", ""},
        {"proc_stat('page.in')", "11"},          {"proc_stat('page.out')", "22"},
        {"proc_stat('swap.in')", "33"},          {"proc_stat('swap.out')", "44"},
        {"proc_stat('btime')", "1700000000"},    {"proc_stat('procs_running')", "2"},
        {"proc_stat('disk_io.3:0.io')", "10"},   {"proc_stat('disk_io.3:0.rio')", "5"},
        {"proc_stat('disk_io.3:0.rblk')", "20"}, {"proc_stat('disk_io.3:0.wio')", "5"},
        {"proc_stat('disk_io.3:0.wblk')", "30"}, {"proc_stat('disk_io.8:1.wblk')", "5"},
        {"proc_stat('nosuchkey')", ""},
    };
    for (const auto &[expression, expected] : cases) EXPECT_EQ(text(expression), expected) << expression;
    EXPECT_EQ(eval("proc_stat('intr.sum', 0)").type & RESULT_NUMBER, RESULT_NUMBER);
    EXPECT_EQ(number("proc_stat('intr.sum', 0)"), 1000);
    EXPECT_TRUE(messages().empty());
}

TEST_F(ProcStat, RatesAndCpuPercentages)
{
    FakeClock clock;
    std::string path =
        write("stat", "cpu 100 0 100 800 0 0 0\nintr 1000\ndisk_io: (3,0):(10,5,20,5,30) (3,1):(1,1,1,1,1)\n");
    use(path);
    EXPECT_EQ(number("proc_stat::cpu('busy', 500)"), 0);  // one sample: no rate yet
    FakeClock::advance_ms(1000);
    write("stat", "cpu 150 10 150 880 4 3 3\nintr 1400\ndisk_io: (3,0):(10,5,120,5,30) (3,1):(1,1,11,1,1)\n");
    // Rates: user 50, nice 10, system 50, idle 80, iow 4, irq 3, sirq 3; total 200.
    const std::pair<const char *, double> cases[] = {
        {"user", 25}, {"nice", 5},      {"system", 25}, {"idle", 40}, {"iowait", 2},
        {"irq", 1.5}, {"softirq", 1.5}, {"busy", 60},   {"BUSY", 60},
    };
    for (const auto &[which, expected] : cases)
        EXPECT_DOUBLE_EQ(number("proc_stat::cpu('" + std::string(which) + "', 500)"), expected) << which;
    EXPECT_DOUBLE_EQ(number("proc_stat('intr.sum', 1000)"), 400);
    EXPECT_DOUBLE_EQ(number("proc_stat::disk('.*', 'rblk', 1000)"), 110);
    EXPECT_DOUBLE_EQ(number("proc_stat::disk('3:1', 'rblk', 1000)"), 10);
    EXPECT_TRUE(messages().empty());

    // "iow" is a key, not a choice.
    EXPECT_EQ(number("proc_stat::cpu('iow', 500)"), 0);
    EXPECT_EQ(messages(), Messages{"proc_stat::cpu(): unknown choice 'iow'"});
}

TEST_F(ProcStat, OneReadServesTenMilliseconds)
{
    FakeClock clock;
    std::string path = write("stat", "ctxt 1\n");
    use(path);
    EXPECT_EQ(text("proc_stat('ctxt')"), "1");
    write("stat", "ctxt 2\n");
    EXPECT_EQ(text("proc_stat('ctxt')"), "1");  // the same millisecond
    FakeClock::advance_ms(10);
    EXPECT_EQ(text("proc_stat('ctxt')"), "1");
    FakeClock::advance_ms(1);
    EXPECT_EQ(text("proc_stat('ctxt')"), "2");
}

// A CPU figure beside a CPU bar of the busy and the system part: three
// callers in one pass, one read of the file between them.
TEST_F(ProcStat, ReadersOfOnePassShareOneRead)
{
    FakeClock clock;
    use(write("stat", "cpu 100 0 100 800 0 0 0\n"));
    number("proc_stat::cpu('busy', 500)");
    FakeClock::advance_ms(500);
    write("stat", "cpu 150 10 150 880 4 3 3\n");
    EXPECT_DOUBLE_EQ(number("proc_stat::cpu('busy', 500)"), 60);
    // Had this been read, busy would be 84 and system 40.
    write("stat", "cpu 300 10 300 880 4 3 3\n");
    EXPECT_DOUBLE_EQ(number("proc_stat::cpu('busy', 500)"), 60);
    EXPECT_DOUBLE_EQ(number("proc_stat::cpu('system', 500)"), 25);
}

TEST_F(ProcStat, WithoutDiskLineDiskRateIsZero)
{
    FakeClock clock;
    use(write("stat", "cpu 1 2 3 4 5 6 7\n"));
    EXPECT_EQ(number("proc_stat::disk('.*', 'rblk', 1000)"), 0);
}

TEST_F(ProcStat, FailuresYieldEmpty)
{
    use(dir + "/missing");
    for (const char *expression :
         {"proc_stat('cpu.user')", "proc_stat::cpu('busy', 500)", "proc_stat::disk('.*', 'rblk', 500)"}) {
        capture.clear();
        EXPECT_EQ(text(expression), "") << expression;
        EXPECT_EQ(messages(), Messages{"fopen(/proc/stat) failed: No such file or directory"});
    }
    capture.clear();
    EXPECT_EQ(text("proc_stat()"), "");
    EXPECT_EQ(text("proc_stat('a', 1, 2)"), "");
    EXPECT_EQ(messages(),
              (Messages{"proc_stat(): wrong number of parameters", "proc_stat(): wrong number of parameters"}));
}

TEST_F(ProcStat, MalformedContentDoesNotDisturbOtherKeys)
{
    FakeClock clock;
    std::string binary;
    for (int c = 1; c < 256; c++) binary += char(c);
    std::string junk = std::string(10000, 'x') + "\n" + binary + "\n" +
                       "cpu\ncpu 1\nintr\npage \ndisk_io: (3,0\ndisk_io: (3,0):(1,2\n"
                       "disk_io: (" +
                       std::string(100, '9') + "):(1)\nlonely\n\n";
    use(write("stat", junk + "ctxt 42\n"));
    EXPECT_EQ(text("proc_stat('ctxt')"), "42");
    EXPECT_EQ(text("proc_stat('cpu.user')"), "1");
    EXPECT_EQ(text("proc_stat('cpu.nice')"), "");
    EXPECT_EQ(text("proc_stat('disk_io.3:0.io')"), "1");
    EXPECT_EQ(text("proc_stat('disk_io.3:0.rio')"), "2");
}

// Jiffies of the total cpu line: busy and all.
std::pair<double, double> cpu_jiffies()
{
    std::istringstream line(read_file("/proc/stat"));
    std::string word;
    line >> word;
    double value, total = 0, idle = 0;
    for (int i = 0; i < 7 && line >> value; i++) {
        total += value;
        if (i == 3) idle = value;
    }
    return {total - idle, total};
}

TEST_F(ProcStat, BusyMatchesTwoReadingsOfTheRealFile)
{
    if (access("/proc/stat", R_OK) != 0) GTEST_SKIP() << "no /proc/stat";
    use("/proc/stat");
    auto before = cpu_jiffies();
    number("proc_stat::cpu('busy', 500)");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    double busy = number("proc_stat::cpu('busy', 500)");
    auto after = cpu_jiffies();
    EXPECT_GE(busy, 0);
    EXPECT_LE(busy, 100);
    double expected = 100 * (after.first - before.first) / (after.second - before.second);
    EXPECT_NEAR(busy, expected, 5);
}

}  // namespace
