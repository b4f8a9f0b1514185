// The MQTT example end to end: the real daemon on the emulated LCM-162,
// a real broker on a loopback port, values on the screen, a key press that
// publishes, and a broker that is killed and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim_run.h"
#include "support/mqtt_broker.h"
#include "test_entry_support.h"

namespace {

const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";
const std::string EXAMPLE = VITRELUNE_SOURCE_DIR "/examples/mqtt-16x2.conf";
constexpr int WAIT_MS = 30000;
constexpr int CONFIRM_KEY = 2;  // the LCM-162's confirm key

// The example pointed at the test's broker, with more Plugin:MQTT keys.
std::string example_for(const MqttBroker &broker, const std::string &keys = "")
{
    std::string text = read_file(EXAMPLE);
    for (auto [from, to] : {std::pair<std::string, std::string>{"Host 'localhost'", "Host '127.0.0.1'"},
                            {"Port 1883", "Port " + std::to_string(broker.port()) + "\n" + keys}}) {
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

std::string rows(const SIM_SCREEN &s)
{
    std::string text;
    for (const auto &row : s.rows) text += "|" + row + "|\n";
    return text;
}

bool shows(SimRun &sim, const std::vector<std::string> &want)
{
    return sim.wait_for([&](const SIM_SCREEN &s) { return s.rows == want; }, WAIT_MS);
}

class MqttExample : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(broker.start()) << broker.log();
        MqttClient client(broker.port());
        ASSERT_TRUE(client.publish("weather/outside/temperature", "-3.5", true));
        ASSERT_TRUE(client.publish("home/frontdoor", R"({"contact":true,"battery":97})", true));
        ASSERT_TRUE(client.publish("home/hall/light", R"({"state":"ON","brightness":254})", true));
        ASSERT_TRUE(sim.start_text(example_for(broker), {PROGRAM, "-F", "-q", "-f", "{config}"})) << sim.output();
        ASSERT_TRUE(shows(sim, {"Out -3.5\u00b0C      ", "Door closed   ON"})) << rows(sim.screen()) << sim.output();
    }

    MqttBroker broker;
    SimRun sim;
};

TEST(MqttExampleCheck, PassesTheConfigurationCheckWithoutConnecting)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    EntryDir dir;
    ENTRY_RUN r = run_vitrelune({"-t", "-f", dir.config(example_for(broker))});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(without_absent_devices(r.err), "");
    EXPECT_EQ(broker.log().find("New client connected"), std::string::npos) << broker.log();
}

TEST(MqttExampleCheck, MisspeltKeysAreNamedWithTheNearestOne)
{
    std::string text = read_file(EXAMPLE);
    const std::string port = "    Port 1883\n";
    size_t at = text.find(port);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, port.size(), "    Prot 1883\n    PayloadLimt 2048\n");
    const int line = 1 + int(std::count(text.begin(), text.begin() + at, '\n'));
    EntryDir dir;
    const std::string conf = dir.config(text);
    ENTRY_RUN r = run_vitrelune({"-t", "-f", conf});
    EXPECT_EQ(r.status, 0);  // warnings only
    EXPECT_EQ(without_absent_devices(r.err),
              conf + ":" + std::to_string(line) + ": Plugin:MQTT.Prot: unknown key, ignored (did you mean 'Port'?)\n" +
                  conf + ":" + std::to_string(line + 1) +
                  ": Plugin:MQTT.PayloadLimt: unknown key, ignored (did you mean 'PayloadLimit'?)\n");
}

// Half a million nested arrays where the light's state belongs, retained so
// that every start meets it again: written back as text recursively, they
// would take the stack far beyond its end.
TEST(MqttHostile, DeeplyNestedJsonIsRefusedOnceAndTheDaemonGoesOn)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    constexpr size_t DEPTH = 500000;
    MqttClient client(broker.port());
    ASSERT_TRUE(client.publish("home/hall/light",
                               R"({"state":)" + std::string(DEPTH, '[') + std::string(DEPTH, ']') + "}", true));
    ASSERT_TRUE(client.publish("home/frontdoor", R"({"contact":true})", true));
    SimRun sim;
    ASSERT_TRUE(
        sim.start_text(example_for(broker, "    PayloadLimit 1048576\n"), {PROGRAM, "-F", "-q", "-f", "{config}"}))
        << sim.output();
    const std::string refusal =
        "mqtt: the payload on 'home/hall/light' nests objects or arrays deeper than 64 levels; not read\n";
    ASSERT_TRUE(eventually([&] { return sim.output().find(refusal) != std::string::npos; }, WAIT_MS)) << sim.output();
    EXPECT_TRUE(shows(sim, {"Out --\u00b0C        ", "Door closed     "})) << rows(sim.screen()) << sim.output();
    // Once, not at every update of the widget.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(sim.output(), refusal);

    // A nesting that stays within the bound is read as always.
    ASSERT_TRUE(client.publish("home/hall/light", R"({"state":[[]]})"));
    EXPECT_TRUE(shows(sim, {"Out --\u00b0C        ", "Door closed [[]]"})) << rows(sim.screen()) << sim.output();
    ASSERT_TRUE(client.publish("home/hall/light", R"({"state":"OFF"})"));
    EXPECT_TRUE(shows(sim, {"Out --\u00b0C        ", "Door closed  OFF"})) << rows(sim.screen()) << sim.output();
    EXPECT_EQ(sim.stop(SIGTERM), 0) << sim.output();
    EXPECT_EQ(sim.violations(), 0);
    EXPECT_EQ(sim.output(), refusal);
}

TEST_F(MqttExample, ValuesFollowTheBrokerAndTheKeyPublishes)
{
    // The degree sign is the controller's own character, not two bytes.
    EXPECT_EQ(static_cast<unsigned char>(sim.screen().codes.at(0).at(8)), 0xDF);
    MqttClient client(broker.port());
    ASSERT_TRUE(client.subscribe("home/hall/light/set"));
    sim.key(CONFIRM_KEY, true);
    sim.key(CONFIRM_KEY, false);
    EXPECT_EQ(client.received("home/hall/light/set", 1, WAIT_MS), std::vector<std::string>{R"({"state":"TOGGLE"})"});

    ASSERT_TRUE(client.publish("home/frontdoor", R"({"contact":false})"));
    ASSERT_TRUE(client.publish("home/hall/light", R"({"state":"OFF"})"));
    ASSERT_TRUE(client.publish("weather/outside/temperature", "-4"));
    EXPECT_TRUE(shows(sim, {"Out -4\u00b0C        ", "Door open    OFF"})) << rows(sim.screen()) << sim.output();
    EXPECT_EQ(sim.stop(SIGTERM), 0) << sim.output();
    EXPECT_EQ(sim.violations(), 0);
    EXPECT_EQ(sim.output(), "") << broker.log();
}

TEST_F(MqttExample, ShowsNewValuesAfterTheBrokerIsKilledAndRestarted)
{
    const std::string address = "127.0.0.1:" + std::to_string(broker.port());
    broker.kill();
    ASSERT_TRUE(eventually(
        [&] { return sim.output().find("mqtt: lost the connection to " + address) != std::string::npos; }, WAIT_MS))
        << sim.output();
    ASSERT_TRUE(broker.start()) << broker.log();
    {
        MqttClient client(broker.port());
        ASSERT_TRUE(client.publish("weather/outside/temperature", "1.5", true));
        ASSERT_TRUE(client.publish("home/frontdoor", R"({"contact":false})", true));
    }
    EXPECT_TRUE(shows(sim, {"Out 1.5\u00b0C       ", "Door open     ON"}))
        << rows(sim.screen()) << sim.output() << broker.log();
    EXPECT_EQ(sim.stop(SIGTERM), 0) << sim.output();
    EXPECT_EQ(sim.violations(), 0);
    // One line for the loss, one for the return, nothing else.
    std::string out = sim.output();
    EXPECT_EQ(out.substr(0, out.find('(')), "mqtt: lost the connection to " + address + " ") << out << broker.log();
    EXPECT_EQ(out.substr(out.find('\n') + 1), "mqtt: connected to " + address + " again\n") << out << broker.log();
}

}  // namespace
