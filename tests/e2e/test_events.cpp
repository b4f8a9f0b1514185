// Messages that arrive on their own, end to end: a FIFO line and an MQTT
// publish (a real broker) reach the emulated display long before the
// widget's next update, and a flood of FIFO lines is drawn at most once per
// coalescing interval while the clock goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "expr/event.h"
#include "sim/sim_run.h"
#include "support/mqtt_broker.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

constexpr int START_MS = 30000;
// Far less than the widgets' update of 10 s, and room for a loaded machine.
constexpr int SHOWN_MS = 1000;
constexpr const char *TOPIC = "vitrelune/events/message";

const std::string WIDGETS = R"(
Plugin FIFO {
    fifopath '@FIFO@'
}
Plugin MQTT {
    Host '127.0.0.1'
    Port @PORT@
}
Widget Message {
    class 'Text'
    expression fifo::read()
    width 20
    update 10000
}
Widget Topic {
    class 'Text'
    expression mqtt::value(')" +
                            std::string(TOPIC) + R"(')
    width 20
    update 10000
}
Widget Clock {
    class 'Text'
    expression strftime('%H:%M:%S', time())
    width 8
    update 1000
}
Layout Faults {
    Row1.Col1 'Message'
    Row2.Col1 'Clock'
    Row3.Col1 'Topic'
}
)";

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The DDRAM addresses of the 20x4's rows begin at 0x00, 0x40, 0x14, 0x54.
int row_of(const SIM_LOGGED_EVENT &e)
{
    unsigned addr = 0;
    if (e.type != "data" || e.kind != "DDRAM" || sscanf(e.text.c_str(), "DDRAM 0x%x", &addr) != 1) return -1;
    for (int row : {0, 1, 2, 3}) {
        const unsigned start = (row & 1 ? 0x40 : 0x00) + (row & 2 ? 20 : 0);
        if (addr >= start && addr < start + 20) return row;
    }
    return -1;
}

// The times of the first byte of each redraw of a row: a run of writes to
// that row that no other write or command interrupts.
std::vector<int64_t> redraws(const std::vector<SIM_LOGGED_EVENT> &events, int row)
{
    std::vector<int64_t> starts;
    bool inside = false;
    for (const SIM_LOGGED_EVENT &e : events) {
        if (e.type != "data" && e.type != "command") continue;
        const bool ours = row_of(e) == row;
        if (ours && !inside) starts.push_back(e.t_ns);
        inside = ours;
    }
    return starts;
}

class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.start()) << broker.log();
        MqttClient client(broker.port());
        // Retained, so it shows once the daemon has subscribed.
        ASSERT_TRUE(client.publish(TOPIC, "subscribed", true));
        const std::string widgets =
            replaced(replaced(WIDGETS, "@FIFO@", sim.dir() + "/lcd.fifo"), "@PORT@", std::to_string(broker.port()));
        ASSERT_TRUE(sim.start_text(read_file(VITRELUNE_FIXTURES "/faults/display.conf") + widgets,
                                   {VITRELUNE, "-F", "-q", "-f", "{config}"}))
            << sim.output();
        ASSERT_TRUE(sim.wait_for_text("subscribed", START_MS)) << rows_of(sim.screen()) << sim.output();
        ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), "ready"); }, START_MS));
        ASSERT_TRUE(sim.wait_for_text("ready", START_MS)) << rows_of(sim.screen()) << sim.output();
    }
    void TearDown() override
    {
        EXPECT_EQ(sim.stop(SIGTERM), 0) << sim.output();
        EXPECT_EQ(sim.violations(), 0);
        EXPECT_EQ(unexpected_lines(sim.output(), {}), "");
    }
    std::string fifo() const { return sim.dir() + "/lcd.fifo"; }

    MqttBroker broker;
    SimRun sim;
};

TEST_F(Events, FifoLinesAndPublishesShowLongBeforeTheNextUpdate)
{
    MqttClient client(broker.port());
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pause_ms(0, 700);
    for (int i = 0; i < 10; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
        const std::string line = "fifo " + std::to_string(i);
        ASSERT_TRUE(send_fifo(fifo(), line));
        EXPECT_TRUE(sim.wait_for_text(line, SHOWN_MS)) << rows_of(sim.screen());
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
        const std::string payload = "mqtt " + std::to_string(i);
        ASSERT_TRUE(client.publish(TOPIC, payload));
        EXPECT_TRUE(sim.wait_for_text(payload, SHOWN_MS)) << rows_of(sim.screen());
    }
}

TEST_F(Events, ABurstOfFifoLinesIsDrawnAtMostOncePerIntervalAndTheClockGoesOn)
{
    constexpr int LINES = 10000;
    const size_t before = sim.events().size();
    int out = open(fifo().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    for (int i = 0; i < LINES; i++) {
        const std::string line = "burst " + std::to_string(i) + "\n";
        ASSERT_EQ(write(out, line.data(), line.size()), ssize_t(line.size()));
    }
    close(out);
    // A read that finds several lines shows them run together, as a writer
    // that does not wait is told; once the burst is drained a line shows
    // alone.
    ASSERT_TRUE(eventually([&] { return send_fifo(fifo(), "done") && sim.wait_for_text("done    ", 300); }, START_MS))
        << rows_of(sim.screen());
    // The clock shows two more seconds: it was never held up for long.
    const std::string now = sim.screen().rows.at(1).substr(0, 8);
    ASSERT_TRUE(sim.wait_for([&](const SIM_SCREEN &s) { return s.rows.at(1).substr(0, 8) != now; }, 5000));
    const std::string next = sim.screen().rows.at(1).substr(0, 8);
    ASSERT_TRUE(sim.wait_for([&](const SIM_SCREEN &s) { return s.rows.at(1).substr(0, 8) != next; }, 5000));

    // The emulator writes its log a little after the screen: wait for the
    // clock's redraws to be in it.
    std::vector<SIM_LOGGED_EVENT> events;
    ASSERT_TRUE(eventually([&] {
        events = sim.events();
        events.erase(events.begin(), events.begin() + std::ptrdiff_t(before));
        return redraws(events, 1).size() >= 2;
    }));
    const std::vector<int64_t> message = redraws(events, 0);
    ASSERT_FALSE(message.empty());
    const int64_t span_ns = message.back() - message.front();
    const int64_t most = span_ns / (int64_t(EVENT_COALESCE_MS) * 1000000) + 2;
    EXPECT_LE(int64_t(message.size()), most) << message.size() << " redraws in " << span_ns / 1000000 << " ms";
    // The clock's redraws went on through the burst, about once a second.
    const std::vector<int64_t> clock = redraws(events, 1);
    ASSERT_GE(clock.size(), 2u);
    for (size_t i = 1; i < clock.size(); i++)
        EXPECT_LT(clock[i] - clock[i - 1], int64_t(3) * 1000000000) << "the clock stood still";
}

}  // namespace
