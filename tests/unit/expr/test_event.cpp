// Which subscribers news wakes, and how a flood of it is coalesced, with the
// fake clock and the real timer table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "expr/event.h"
#include "expr/expression.h"
#include "expr/symbols.h"
#include "runtime/timer.h"
#include "support/capture.h"

namespace {

void nothing0(RESULT *result)
{
    result_number(result, 0);
}

void nothing1(RESULT *result, RESULT *)
{
    result_number(result, 0);
}

std::map<std::string, int> runs;

void count_run(void *data)
{
    runs[static_cast<const char *>(data)]++;
}

class Event : public ::testing::Test {
protected:
    void SetUp() override
    {
        runs.clear();
        const PLUGIN_FUNCTION functions[] = {
            {.name = "pipe::read", .func = nothing0},  {.name = "feed::value", .func = nothing1},
            {.name = "feed::age", .func = nothing1},   {.name = "feed::send", .func = nothing1},
            {.name = "other::read", .func = nothing0},
        };
        AddFunctions(functions);
        const char *const pipe[] = {"pipe::read"};
        const char *const feed[] = {"feed::value", "feed::age"};
        event_source("pipe", pipe, false);
        event_source("feed", feed, true);
        timer_add(nullptr, nullptr, 3600000, 0);  // keeps the table from running empty
    }
    void TearDown() override
    {
        for (auto &p : props) DelTree(p.compiled);
        event_exit();
        timer_exit();
        DeleteFunctions();
        DeleteVariables();
    }

    // A subscriber named name reading what expression reads.
    void subscribe(const char *name, const std::string &expression)
    {
        props.push_back({});
        PROPERTY &p = props.back();
        ASSERT_EQ(Compile(expression.c_str(), &p.compiled), 0) << expression << log.joined();
        PROPERTY *const read[] = {&p};
        event_subscribe(read, count_run, const_cast<char *>(name));
    }

    static void pass()
    {
        struct timespec delay;
        timer_process(&delay);
    }

    std::vector<PROPERTY> props = std::vector<PROPERTY>();
    FakeClock clock;
    MessageCapture log;
};

TEST_F(Event, NewsWakesTheSubscribersThatReadItAndNoOther)
{
    subscribe("pipe", "'got ' . pipe::read()");
    subscribe("nested", "1 + (2 > 1 ? pipe::read() * 2 : 0)");
    subscribe("kitchen", "feed::value('home/kitchen')");
    subscribe("kitchen age", "feed::age('home/kitchen') < 60");
    subscribe("hall", "feed::value('home/hall')");
    subscribe("built", "feed::value('home/' . 'hall')");
    subscribe("sender", "feed::send('home/kitchen')");
    subscribe("other", "other::read()");
    subscribe("plain", "3 * 4");
    const struct {
        const char *source, *key;
        std::map<std::string, int> woken;
    } cases[] = {
        {"pipe", nullptr, {{"pipe", 1}, {"nested", 1}}},
        {"feed", "home/kitchen", {{"kitchen", 1}, {"kitchen age", 1}, {"built", 1}}},
        {"feed", "home/hall", {{"hall", 1}, {"built", 1}}},
        {"feed", "home/cellar", {{"built", 1}}},
        {"feed", nullptr, {{"kitchen", 1}, {"kitchen age", 1}, {"hall", 1}, {"built", 1}}},
        {"nobody", nullptr, {}},
    };
    for (const auto &c : cases) {
        runs.clear();
        FakeClock::advance_ms(1000);  // well apart: nothing is coalesced
        event_notify(c.source, c.key);
        EXPECT_EQ(runs, c.woken) << c.source << " " << (c.key ? c.key : "(all)");
    }
}

// However much news comes, a subscriber runs at most once per interval for
// each thing it reads: the first at once, the rest once when the interval
// has passed, with the latest news.
TEST_F(Event, AFloodIsCoalescedToOneRunPerInterval)
{
    FakeClock::set_ns(int64_t(5) * 1000000000);
    subscribe("pipe", "pipe::read()");
    subscribe("kitchen", "feed::value('home/kitchen')");
    event_notify("pipe", nullptr);
    EXPECT_EQ(runs["pipe"], 1);
    for (int i = 0; i < 1000; i++) {
        FakeClock::advance_ns(EVENT_COALESCE_MS * 1000000 / 1000 - 1);  // a thousand in one interval
        event_notify("pipe", nullptr);
        pass();
    }
    EXPECT_EQ(runs["pipe"], 1);
    event_notify("feed", "home/kitchen");  // another thing is not held up by the flood
    EXPECT_EQ(runs["kitchen"], 1);
    FakeClock::advance_ms(1);
    pass();
    EXPECT_EQ(runs["pipe"], 2);
    pass();
    EXPECT_EQ(runs["pipe"], 2);  // the waiting run happened once
    FakeClock::advance_ms(EVENT_COALESCE_MS);
    event_notify("pipe", nullptr);  // a quiet interval later: at once again
    EXPECT_EQ(runs["pipe"], 3);
    EXPECT_EQ(runs["kitchen"], 1);
}

TEST_F(Event, AnUnsubscribedWidgetIsNeverRunAgain)
{
    static const char first[] = "first";
    subscribe(first, "pipe::read()");
    subscribe("second", "pipe::read()");
    event_unsubscribe(const_cast<char *>(first));
    event_notify("pipe", nullptr);
    EXPECT_EQ(runs, (std::map<std::string, int>{{"second", 1}}));
    // Nor after the whole table was emptied while a deferred run waited.
    event_notify("pipe", nullptr);
    event_exit();
    FakeClock::advance_ms(EVENT_COALESCE_MS);
    pass();
    EXPECT_EQ(runs, (std::map<std::string, int>{{"second", 1}}));
}

// A plugin started again names its functions again: the later list counts.
TEST_F(Event, ASourceDeclaredAgainReplacesItsFunctions)
{
    const char *const other[] = {"other::read"};
    event_source("pipe", other, false);
    subscribe("old", "pipe::read()");
    subscribe("new", "other::read()");
    event_notify("pipe", nullptr);
    EXPECT_EQ(runs, (std::map<std::string, int>{{"new", 1}}));
}

}  // namespace
