#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/timer.h"
#include "support/capture.h"

namespace {

std::vector<std::string> calls;

void record(void *data)
{
    calls.push_back(static_cast<const char *>(data));
}

class Timer : public ::testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    void TearDown() override { timer_exit(); }

    // Runs one pass and returns the delay in milliseconds, or -1.
    static int64_t pass()
    {
        struct timespec delay = {-7, -7};
        if (timer_process(&delay) != 0) return -1;
        EXPECT_GE(delay.tv_nsec, 0);
        EXPECT_LT(delay.tv_nsec, 1000000000);
        return int64_t(delay.tv_sec) * 1000 + delay.tv_nsec / 1000000;
    }

    FakeClock clock;
    MessageCapture log;
};

}  // namespace

TEST_F(Timer, PeriodicRunsNowThenOnMultiplesOfItsInterval)
{
    FakeClock::set_ns(int64_t(1000120) * 1000000);  // 1000.12 s
    char tag[] = "a";
    timer_add(record, tag, 500, 0);
    EXPECT_EQ(pass(), 380);  // fired at once, due again at 1000.5 s
    EXPECT_EQ(calls.size(), 1u);
    FakeClock::advance_ms(200);
    EXPECT_EQ(pass(), 180);
    EXPECT_EQ(calls.size(), 1u);
    FakeClock::advance_ms(180);
    EXPECT_EQ(pass(), 500);
    EXPECT_EQ(calls.size(), 2u);
    // Late by 150 ms: fires once, and the next period keeps its phase.
    FakeClock::advance_ms(650);
    EXPECT_EQ(pass(), 350);
    EXPECT_EQ(calls.size(), 3u);
    FakeClock::advance_ms(349);
    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(Timer, MissedPeriodsAreNotCaughtUp)
{
    char tag[] = "a";
    timer_add(record, tag, 100, 0);
    pass();
    FakeClock::advance_ms(1050);  // ten periods missed, half-way into the eleventh
    EXPECT_EQ(pass(), 50);
    EXPECT_EQ(calls.size(), 2u);
    FakeClock::advance_ms(50);
    EXPECT_EQ(pass(), 100);
    EXPECT_EQ(calls.size(), 3u);
}

TEST_F(Timer, OneShotFiresOnceThenNothingIsLeft)
{
    char tag[] = "once";
    timer_add(record, tag, 0, 1);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(calls, std::vector<std::string>{"once"});
    EXPECT_TRUE(log.contains("huh? not one single timer left? dazed and confused..."));
    log.clear();
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(log.contains("huh? not one single timer left? dazed and confused..."));
}

TEST_F(Timer, OneShotWaitsItsDelay)
{
    char tag[] = "later";
    timer_add(record, tag, 1500, 1);
    EXPECT_EQ(pass(), 1500);
    EXPECT_TRUE(calls.empty());
    FakeClock::advance_ms(1499);
    EXPECT_EQ(pass(), 1);
    FakeClock::advance_ms(1);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(calls, std::vector<std::string>{"later"});
}

TEST_F(Timer, EmptyTableIsReported)
{
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(log.joined(), "huh? not one single timer to process? dazed and confused...\n");
}

TEST_F(Timer, EqualDueTimesRunInSlotOrderAndLowestIndexDecides)
{
    char a[] = "a", b[] = "b", c[] = "c";
    timer_add(record, b, 300, 1);
    timer_add(record, a, 300, 1);
    timer_add(record, c, 200, 0);
    EXPECT_EQ(pass(), 200);
    FakeClock::advance_ms(300);
    EXPECT_EQ(pass(), 100);  // c, 100 ms late, keeps its phase
    EXPECT_EQ(calls, (std::vector<std::string>{"c", "b", "a", "c"}));
}

TEST_F(Timer, DelayCrossesSecondBoundaryWithBorrow)
{
    FakeClock::set_ns(int64_t(1000) * 1000000000 + 900000000);  // 1000.9 s
    char tag[] = "a";
    timer_add(record, tag, 1250, 1);  // due 1002.15 s
    struct timespec delay;
    ASSERT_EQ(timer_process(&delay), 0);
    EXPECT_EQ(delay.tv_sec, 1);
    EXPECT_EQ(delay.tv_nsec, 250000000);
    FakeClock::advance_ms(850);  // 1001.75 s
    ASSERT_EQ(timer_process(&delay), 0);
    EXPECT_EQ(delay.tv_sec, 0);
    EXPECT_EQ(delay.tv_nsec, 400000000);
}

TEST_F(Timer, CallbackTimeComesOffTheSleepNotOnThePeriod)
{
    static auto slow = [](void *) { FakeClock::advance_ms(80); };
    timer_add(+slow, nullptr, 250, 0);
    EXPECT_EQ(pass(), 170);
    FakeClock::advance_ms(170);
    EXPECT_EQ(pass(), 170);
}

TEST_F(Timer, NullCallbackOnlyKeepsTime)
{
    timer_add(nullptr, nullptr, 100, 0);
    EXPECT_EQ(pass(), 100);
    FakeClock::advance_ms(100);
    EXPECT_EQ(pass(), 100);
}

namespace {

int rearmed = 0;
char rearm_tag[] = "rearm";

// Like an icon: a one-shot that registers its successor from its callback.
void rearm(void *data)
{
    record(data);
    if (++rearmed < 3) timer_add(rearm, data, 100, 1);
}

// Grows the table from inside a pass; the new periodic timer is due at
// once and is examined in the same pass.
void spawn(void *)
{
    calls.push_back("spawn");
    for (int i = 0; i < 20; ++i) timer_add(nullptr, nullptr, 1000, 1);
    static char late[] = "added";
    timer_add(record, late, 800, 0);  // the clock stands at a multiple of it
}

}  // namespace

TEST_F(Timer, OneShotReRegisteringFromItsCallbackRunsAgain)
{
    rearmed = 0;
    timer_add(rearm, rearm_tag, 0, 1);
    EXPECT_EQ(pass(), 100);
    FakeClock::advance_ms(100);
    EXPECT_EQ(pass(), 100);
    FakeClock::advance_ms(100);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(calls, (std::vector<std::string>{"rearm", "rearm", "rearm"}));
}

// However often it is set, one timer waits, at the time it was last set
// to: nothing piles up behind a frame that keeps moving its next one.
TEST_F(Timer, SetMovesTheOnePendingTimer)
{
    char tag[] = "set", other[] = "other";
    timer_set(record, tag, 1000);
    timer_set(record, other, 300);  // other data: a timer of its own
    for (int i = 0; i < 50; i++) timer_set(record, tag, 3600000);
    timer_set(record, tag, 200);
    EXPECT_EQ(pass(), 200);
    FakeClock::advance_ms(200);
    EXPECT_EQ(pass(), 100);
    EXPECT_EQ(calls, std::vector<std::string>{"set"});
    FakeClock::advance_ms(100);
    EXPECT_EQ(pass(), -1) << "nothing else was left waiting";
    EXPECT_EQ(calls, (std::vector<std::string>{"set", "other"}));
}

namespace {

int resets = 0;

// A frame that sets its successor, and then moves it.
void reset_from_callback(void *data)
{
    record(data);
    if (++resets > 2) return;
    timer_set(reset_from_callback, data, 1000);
    timer_set(reset_from_callback, data, 100);
}

}  // namespace

TEST_F(Timer, SetFromItsOwnCallbackRunsAgain)
{
    resets = 0;
    char tag[] = "frame";
    timer_set(reset_from_callback, tag, 0);
    EXPECT_EQ(pass(), 100);
    FakeClock::advance_ms(100);
    EXPECT_EQ(pass(), 100);
    FakeClock::advance_ms(100);
    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(calls, (std::vector<std::string>{"frame", "frame", "frame"}));
}

TEST_F(Timer, TimersAddedByACallbackRunInTheSamePass)
{
    timer_add(spawn, nullptr, 0, 1);
    EXPECT_EQ(pass(), 800);
    EXPECT_EQ(calls, (std::vector<std::string>{"spawn", "added"}));
}

TEST_F(Timer, ExitEmptiesTheTable)
{
    char tag[] = "a";
    timer_add(record, tag, 100, 0);
    timer_exit();
    EXPECT_EQ(pass(), -1);
    EXPECT_TRUE(log.contains("huh? not one single timer to process? dazed and confused..."));
    EXPECT_TRUE(calls.empty());
}

TEST_F(Timer, NegativeIntervalNeverGivesANegativeSleep)
{
    char tag[] = "a";
    timer_add(record, tag, -1500, 0);
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(calls.size(), 2u);
}

namespace {

constexpr int64_t NS_PER_S = 1000000000;
// The wall clock stands a quarter second past the monotonic one's seconds.
constexpr int64_t WALL_OFFSET_NS = int64_t(1767000000) * NS_PER_S + NS_PER_S / 4;
std::vector<int64_t> shown;  // the second a clock widget drew on each update

void draw_seconds(void *)
{
    shown.push_back((FakeClock::now_ns() + WALL_OFFSET_NS) / NS_PER_S);
    FakeClock::advance_ns(900000);  // what evaluating and drawing costs
}

void draw_bar(void *)
{
    FakeClock::advance_ns(400000);
}

}  // namespace

// Half an hour of a main loop whose every wake-up comes 0.1 ms late and
// whose callbacks take their time: the seconds of the clock come one after
// the other, and a 500 ms timer beside it costs no wake-up of its own.
TEST_F(Timer, ClockShowsEverySecondForHalfAnHourOnSharedWakeUps)
{
    shown.clear();
    const int64_t start = int64_t(5000) * NS_PER_S + 345678901;
    FakeClock::set_ns(start);
    timer_add(draw_bar, nullptr, 500, 0);
    timer_add(draw_seconds, nullptr, 1000, 0);
    int64_t wakeups = 0;
    const int64_t seconds = 30 * 60;
    while (FakeClock::now_ns() < start + seconds * NS_PER_S) {
        struct timespec delay;
        ASSERT_EQ(timer_process(&delay), 0);
        FakeClock::advance_ns(int64_t(delay.tv_sec) * NS_PER_S + delay.tv_nsec + 100000);
        wakeups++;
    }
    ASSERT_GE(shown.size(), size_t(seconds));
    for (size_t i = 1; i < shown.size(); i++) ASSERT_EQ(shown[i], shown[i - 1] + 1) << "update " << i;
    EXPECT_LE(wakeups, 2 * seconds + 1);
}

namespace {

bool asked_again = true;

void after(void)
{
    calls.push_back("after");
    asked_again = timer_after_pass(after);  // the pass is over: do it yourself
}

void ask(void *data)
{
    record(data);
    EXPECT_TRUE(timer_after_pass(after));
}

}  // namespace

// Work two callbacks of one pass ask for runs once, after both; a pass in
// which nobody asks runs none, and outside a pass nothing is deferred.
TEST_F(Timer, WorkAskedForDuringAPassRunsOnceAfterIt)
{
    FakeClock::set_ns(int64_t(2000) * 1000000);
    EXPECT_FALSE(timer_after_pass(after));
    char a[] = "a", b[] = "b", c[] = "c";
    timer_add(ask, a, 1000, 0);
    timer_add(ask, b, 1000, 0);
    timer_add(record, c, 300, 0);
    pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "after"}));
    EXPECT_FALSE(asked_again);
    calls.clear();
    FakeClock::advance_ms(300);
    pass();
    EXPECT_EQ(calls, (std::vector<std::string>{"c"}));
}
