// The MQTT client library, and TLS with it, come into the daemon's memory
// only with a Plugin MQTT section: what the running daemon has mapped, with
// and without one, and what mqtt:: functions give without it.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_run.h"
#include "support/mqtt_broker.h"
#include "test_entry_support.h"
#include "test_system_support.h"

namespace {

constexpr int WAIT_MS = 30000;

const std::string WIDGETS = R"(
Widget Topic {
    class 'Text'
    expression 'T' . mqtt::value('vitrelune/module') . '|'
    width 20
    update 100
}
Widget Clock {
    class 'Text'
    expression strftime('%H:%M:%S', time())
    width 8
    update 100
}
Layout Faults {
    Row1.Col1 'Topic'
    Row2.Col1 'Clock'
}
)";

// The libraries and modules the process has mapped that name part.
bool maps(pid_t pid, const std::string &part)
{
    return read_file("/proc/" + std::to_string(pid) + "/maps").find(part) != std::string::npos;
}

struct Started {
    SimRun sim;
    pid_t daemon = 0;
};

void start(Started &s, const std::string &plugin)
{
    ASSERT_TRUE(s.sim.start_text(read_file(VITRELUNE_FIXTURES "/faults/display.conf") + plugin + WIDGETS,
                                 {VITRELUNE, "-F", "-q", "-f", "{config}"}))
        << s.sim.output();
    ASSERT_TRUE(s.sim.wait_for_text(":", WAIT_MS)) << rows_of(s.sim.screen()) << s.sim.output();
    s.daemon = daemon_with(s.sim.dir() + "/config.conf");
    ASSERT_GT(s.daemon, 0);
}

TEST(MqttModule, WithoutTheSectionNothingOfItIsLoadedAndTheFunctionsSaySo)
{
    Started s;
    start(s, "");
    EXPECT_TRUE(s.sim.wait_for_text("T|", WAIT_MS)) << rows_of(s.sim.screen());
    for (const char *part : {"/mqtt.so", "libmosquitto", "libssl", "libcrypto"})
        EXPECT_FALSE(maps(s.daemon, part)) << part;
    EXPECT_EQ(s.sim.stop(SIGTERM), 0);
    const std::string told = "mqtt: mqtt::value needs a 'Plugin MQTT' section (with the broker's Host and Port) in " +
                             s.sim.dir() + "/config.conf; it gives nothing\n";
    EXPECT_EQ(s.sim.output(), told);  // once, though the widget asked ten times a second
}

TEST(MqttModule, WithTheSectionTheModuleBringsTheLibraryAndWorks)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    MqttClient client(broker.port());
    ASSERT_TRUE(client.publish("vitrelune/module", "loaded", true));
    Started s;
    start(s, "Plugin MQTT {\n    Host '127.0.0.1'\n    Port " + std::to_string(broker.port()) + "\n}\n");
    EXPECT_TRUE(s.sim.wait_for_text("Tloaded|", WAIT_MS)) << rows_of(s.sim.screen()) << s.sim.output();
    for (const char *part : {"/mqtt.so", "libmosquitto"}) EXPECT_TRUE(maps(s.daemon, part)) << part;
    EXPECT_EQ(s.sim.stop(SIGTERM), 0);
    EXPECT_EQ(unexpected_lines(s.sim.output(), {}), "");
}

}  // namespace
