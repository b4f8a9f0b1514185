#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "base/cfg.h"
#include "runtime/clock.h"
#include "runtime/udelay.h"
#include "support/capture.h"

namespace {

class Ndelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeClock::set_ns(int64_t(5) * 1000000000);
        FakeClock::set_step_ns(100);
    }

    // Nanoseconds of the fake clock that ndelay(nsec) let pass.
    int64_t measure(uint64_t nsec)
    {
        const int64_t start = FakeClock::now_ns();
        FakeClock::reset_reads();
        ndelay(nsec);
        return FakeClock::now_ns() - start;
    }

    FakeClock clock;
};

TEST_F(Ndelay, RoundsUpToWholeMicroseconds)
{
    const struct {
        uint64_t nsec;
        int64_t at_least;
        int64_t below;
    } cases[] = {
        {1, 1000, 2100},  // one microsecond, not zero
        {999, 1000, 2100},
        {1001, 2000, 3100},
        {4100000, 4100000, 4101100},
    };
    for (const auto &c : cases) {
        const int64_t waited = measure(c.nsec);
        EXPECT_GE(waited, c.at_least) << c.nsec;
        EXPECT_LT(waited, c.below) << c.nsec;
    }
}

TEST_F(Ndelay, ZeroStillReadsTheClock)
{
    measure(0);
    EXPECT_EQ(FakeClock::reads(), 2);  // the start and one loop pass
}

TEST_F(Ndelay, CarriesIntoTheNextSecond)
{
    FakeClock::set_ns(int64_t(7) * 1000000000 + 999998000);  // 7.999998 s
    const int64_t waited = measure(5000);
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 6100);
}

TEST_F(Ndelay, CountsTheTimeSpent)
{
    const uint64_t before = ndelay_total_ns();
    measure(3000);
    const uint64_t spent = ndelay_total_ns() - before;
    EXPECT_GE(spent, 3000u);
    EXPECT_LT(spent, 4000u);
}

TEST(Udelay, InitAnnouncesTheLoop)
{
    MessageCapture log;
    udelay_init();
    EXPECT_EQ(log.joined(), "udelay: using gettimeofday() delay loop\n");
    EXPECT_EQ(log.lines().at(0).level, 1);
}

uint64_t slept_us = 0;

TEST(Udelay, SleepGoesThroughTheSeam)
{
    slept_us = 0;
    udelay_set_sleep([](uint64_t usec) { slept_us += usec; });
    udelay_sleep_ms(500);
    udelay_sleep_ms(3000);
    udelay_set_sleep(nullptr);
    EXPECT_EQ(slept_us, 3500000u);
}

// Execution times below a millisecond spin on the clock; from a millisecond
// on the whole wait is one sleep, and not a microsecond of it spins.
TEST(Udelay, SpinsShortWaitsAndSleepsLongOnes)
{
    FakeClock clock;
    FakeClock::set_step_ns(100);
    udelay_set_sleep([](uint64_t usec) {
        slept_us += usec;
        FakeClock::advance_ns(int64_t(usec) * 1000);
    });
    const struct {
        int usec;
        uint64_t slept_us;
        uint64_t spun_at_least_ns, spun_below_ns;
    } cases[] = {
        {0, 0, 0, 1000},
        {37, 0, 37000, 38100},
        {UDELAY_SLEEP_US - 1, 0, 999000, 1000100},
        {UDELAY_SLEEP_US, 1000, 0, 1},
        {2250, 2250, 0, 1},
        {4100, 4100, 0, 1},
    };
    for (const auto &c : cases) {
        slept_us = 0;
        const uint64_t spun_before = ndelay_total_ns();
        const int64_t start = FakeClock::now_ns();
        udelay(c.usec);
        const uint64_t spun = ndelay_total_ns() - spun_before;
        EXPECT_EQ(slept_us, c.slept_us) << c.usec;
        EXPECT_GE(spun, c.spun_at_least_ns) << c.usec;
        EXPECT_LT(spun, c.spun_below_ns) << c.usec;
        EXPECT_GE(FakeClock::now_ns() - start, int64_t(c.usec) * 1000) << c.usec;
    }
    udelay_set_sleep(nullptr);
}

TEST(Udelay, RealSleepLastsAtLeastItsTime)
{
    const auto start = std::chrono::steady_clock::now();
    udelay(UDELAY_SLEEP_US + 500);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(UDELAY_SLEEP_US + 500));
}

class Timing : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vitrelune-udelay-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        cfg_exit();
        std::filesystem::remove_all(dir);
    }
    void configure(const std::string &timing_block)
    {
        file = dir + "/t.conf";
        std::ofstream(file) << "Display x {\n Timing {\n" << timing_block << " }\n}\n";
        chmod(file.c_str(), 0600);
        ASSERT_EQ(cfg_init(file.c_str()), 0);
        log.clear();
    }
    std::string dir, file;
    MessageCapture log;
};

TEST_F(Timing, ValuesFuzzAndTheirMessages)
{
    const struct {
        const char *block;
        const char *name;
        int defval;
        const char *unit;
        unsigned expected;
        const char *line;
    } cases[] = {
        {"", "EXEC", 80, "us", 80, "HD44780: timing:   EXEC =    80 us (default)"},
        {"EXEC 100\n", "EXEC", 80, "us", 100, "HD44780: timing:   EXEC =   100 us (default 80 us)"},
        {"fuzz 150\nPW 1000\n", "PW", 450, "ns", 1500, "HD44780: timing:     PW =  1500 ns (default 450 ns, fuzz 150)"},
        {"fuzz 50\n", "CLEAR", 2250, "us", 1125, "HD44780: timing:  CLEAR =  1125 us (default 2250 us, fuzz 50)"},
        // 3 x 33% truncates toward zero.
        {"fuzz 33\nAH 3\n", "AH", 20, "ns", 0, "HD44780: timing:     AH =     0 ns (default 20 ns, fuzz 33)"},
        // Scaled back onto the default counts as the default.
        {"fuzz 200\nPW 225\n", "PW", 450, "ns", 450, "HD44780: timing:     PW =   450 ns (default)"},
    };
    for (const auto &c : cases) {
        configure(c.block);
        EXPECT_EQ(timing("HD44780", "Display:x", c.name, c.defval, c.unit), c.expected) << c.block;
        EXPECT_EQ(log.joined(), std::string(c.line) + "\n") << c.block;
        cfg_exit();
    }
}

TEST_F(Timing, NegativeValueIsClampedToZero)
{
    configure("AS -5\n");
    EXPECT_EQ(timing("HD44780", "Display:x", "AS", 140, "ns"), 0u);
    EXPECT_TRUE(log.contains("bad 'Display:x.Timing.AS' value '-5' in " + file +
                             ", minimum is 0 (Display:x.Timing.AS, " + file + ":3)"))
        << log.joined();
    EXPECT_TRUE(log.contains("HD44780: timing:     AS =     0 ns (default 140 ns)")) << log.joined();
}

TEST_F(Timing, FuzzBelowOneIsClampedToOne)
{
    configure("fuzz 0\nEXEC 1000\n");
    EXPECT_EQ(timing("HD44780", "Display:x", "EXEC", 80, "us"), 10u);
    EXPECT_TRUE(log.contains("bad 'Display:x.Timing.fuzz' value '0' in " + file +
                             ", minimum is 1 (Display:x.Timing.fuzz, " + file + ":3)"))
        << log.joined();
}

TEST_F(Timing, HugeProductDoesNotWrap)
{
    configure("fuzz 1000000\nEXEC 2000000000\n");
    EXPECT_EQ(timing("HD44780", "Display:x", "EXEC", 80, "us"), 2147483647u);
}

}  // namespace
