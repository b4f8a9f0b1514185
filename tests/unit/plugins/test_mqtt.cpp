// The MQTT plugin against a real mosquitto broker on a loopback port.
#include "plugins/mqtt_payload.h"
#include "plugins/plugin_mqtt.h"

#include "plugin_fixture.h"
#include "support/mqtt_broker.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A thread ended by pthread_cancel (exit cancels a connect that hangs) makes
// AddressSanitizer report its own alternate signal stack as the thread ends
// (google/sanitizers#1399). Without that stack the false report goes; every
// check stays. Read by the sanitizer build only.
extern "C" const char *__asan_default_options(void)
{
    return "use_sigaltstack=0";
}

// The cancelled connect leaves the address list the library's name lookup
// made for it; nothing else of the library or the plugin is excused.
extern "C" const char *__lsan_default_suppressions(void)
{
    return "leak:generate_addrinfo\n";
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr int WAIT_MS = 30000;  // generous: CI shares two cores with other tests

// ---- payload handling, without a broker ----

TEST(MqttPayload, ControlsAndBrokenBytesBecomeBlanksLettersStay)
{
    const struct {
        std::string payload, text;
    } cases[] = {
        {"21.5\xc2\xb0"
         "C",
         "21.5\xc2\xb0"
         "C"},                            // the degree sign is one valid letter
        {"a\tb\r\n\x01\x7f", "a b    "},  // C0 controls and DEL
        {"\xc2\x85x", " x"},              // a C1 control is one letter, one blank
        {"\xff\xfe\x80z", "   z"},        // bytes no UTF-8 sequence starts with
        {"\xc3", " "},                    // a sequence cut short
        {"\xe0\x80\xaf", "   "},          // overlong
        {"\xed\xa0\x80", "   "},          // a surrogate
        {"\xf4\x90\x80\x80", "    "},     // beyond U+10FFFF
        {std::string("a\0b", 3), "a b"},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80"},  // three and four bytes
    };
    std::string text;
    for (const auto &c : cases) {
        mqtt_blank(c.payload, &text);
        EXPECT_EQ(text, c.text) << c.payload;
    }
}

TEST(MqttPayload, CutAtTheLimitButNeverInsideALetter)
{
    const struct {
        std::string payload;
        size_t limit;
        std::string kept;
    } cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdef", 4, "abcd"},
        {"ab\xc2\xb0", 3, "ab"},  // the degree sign is dropped whole
        {"a\xe2\x82\xac", 3, "a"},
        {"a\xf0\x9f\x98\x80z", 4, "a"},
        {"ab\xc2\xb0z", 4, "ab\xc2\xb0"},
        {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},  // binary: cut where the limit is
    };
    for (const auto &c : cases) EXPECT_EQ(mqtt_cut(c.payload, c.limit), c.kept) << c.payload << " " << c.limit;
}

TEST(MqttPayload, NumberOnlyWhenTheWholeTextReadsAsOne)
{
    const struct {
        const char *text;
        bool numeric;
        double number;
    } cases[] = {
        {"21.5", true, 21.5}, {" -3 ", true, -3}, {"1e3", true, 1000}, {"0", true, 0},
        {"", false, 0},       {"  ", false, 0},   {"12abc", false, 0}, {"abc", false, 0},
        {"1,5", false, 0},    {"nan", false, 0},  {"inf", false, 0},   {"1e999", false, 0},
    };
    for (const auto &c : cases) {
        double number = 0;
        EXPECT_EQ(mqtt_number(c.text, &number), c.numeric) << c.text;
        if (c.numeric) {
            EXPECT_EQ(number, c.number) << c.text;
        }
    }
}

TEST(MqttPayload, NestingBeyondTheBoundIsNotRead)
{
    auto nested = [](int depth, const std::string &inner) {
        return R"({"a":)" + std::string(size_t(depth - 1), '[') + inner + std::string(size_t(depth - 1), ']') + "}";
    };
    const struct {
        std::string document;
        MQTT_JSON verdict;
        std::string a;  // the text at path "a"
    } cases[] = {
        {nested(MQTT_JSON_DEPTH, "7"), MQTT_JSON::PARSED,
         std::string(MQTT_JSON_DEPTH - 1, '[') + "7" + std::string(MQTT_JSON_DEPTH - 1, ']')},
        {nested(MQTT_JSON_DEPTH + 1, "7"), MQTT_JSON::TOO_DEEP, ""},
        {nested(200000, ""), MQTT_JSON::TOO_DEEP, ""},
        {std::string(200000, '{'), MQTT_JSON::TOO_DEEP, ""},
        // Brackets inside texts are letters, escaped quotes included.
        {R"({"a":")" + std::string(1000, '[') + R"("})", MQTT_JSON::PARSED, std::string(1000, '[')},
        {R"({"a":"\"[[[[","b":1})", MQTT_JSON::PARSED, R"("[[[[)"},
        {R"({"a":"\\",")" + std::string(100, '[') + R"("})", MQTT_JSON::NOT_JSON, ""},
        {"[]]]]]]]]]", MQTT_JSON::NOT_JSON, ""},
    };
    for (const auto &c : cases) {
        MQTT_FIELD fields[] = {{.path = "a", .value = {}}};
        EXPECT_EQ(mqtt_json_fill(c.document, fields), c.verdict) << c.document.substr(0, 80);
        EXPECT_EQ(fields[0].value.text, c.a) << c.document.substr(0, 80);
    }
}

// ---- against the broker ----

class Mqtt : public PluginTest {
protected:
    explicit Mqtt(MQTT_BROKER_OPTIONS options = {}) : broker(std::move(options)) {}
    ~Mqtt() override { plugin_exit_mqtt(); }

    void SetUp() override { ASSERT_TRUE(broker.start()) << broker.log(); }

    // Starts the plugin with these Plugin:MQTT keys besides Host and Port
    // (the broker's plain port unless another is given).
    void start_plugin(const std::string &keys = "", int port = 0)
    {
        ASSERT_EQ(configure(mqtt_with_port("Plugin MQTT {\n  Host '127.0.0.1'\n  Port {port}\n" + keys + "}\n",
                                           port ? port : broker.port())),
                  0);
        plugin_init_mqtt();
    }

    void stop_plugin()
    {
        plugin_exit_mqtt();
        DeleteFunctions();
        cfg_exit();
    }

    // Evaluates expression until it gives want (or the time-out); the last text.
    std::string until(const std::string &expression, const std::string &want, int timeout_ms = WAIT_MS)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        std::string got;
        while ((got = text(expression)) != want && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return got;
    }

    // Waits until some message line starts with prefix.
    bool logged(const std::string &prefix, int timeout_ms = WAIT_MS)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            text("mqtt::value('any')");  // the plugin logs from the main loop, on calls
            for (const std::string &line : messages())
                if (line.rfind(prefix, 0) == 0) return true;
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    size_t count_lines(const std::string &prefix) const
    {
        size_t n = 0;
        for (const std::string &line : messages()) n += line.rfind(prefix, 0) == 0;
        return n;
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(broker.port()); }

    MqttBroker broker;
};

TEST_F(Mqtt, RetainedAndLiveValuesAsNumberOrText)
{
    MqttClient client(broker.port());
    const struct {
        const char *topic, *payload;
        int type;
        const char *text;  // as the expression shows it
    } cases[] = {
        {"home/temp", "21.50", RESULT_NUMBER, "21.5"},
        {"home/count", " 7 ", RESULT_NUMBER, "7"},
        {"home/door", "open", RESULT_STRING, "open"},
        {"home/mixed", "12abc", RESULT_STRING, "12abc"},
    };
    for (const auto &c : cases) ASSERT_TRUE(client.publish(c.topic, c.payload, true));
    start_plugin();
    for (const auto &c : cases) {
        std::string expression = std::string("mqtt::value('") + c.topic + "')";
        EXPECT_EQ(until(expression, c.text), c.text);
        EXPECT_EQ(eval(expression).type, c.type) << c.topic;
    }
    EXPECT_EQ(number("mqtt::value('home/temp') * 2"), 43);
    // Values pass through the conditional and variables as any other.
    EXPECT_EQ(text("mqtt::value('home/count') > 5 ? 'many' : 'few'"), "many");
    EXPECT_EQ(text("v = mqtt::value('home/door'); v . '!'"), "open!");

    // Subscribed now, so a message that is not retained arrives too.
    ASSERT_TRUE(client.publish("home/temp", "22.25"));
    EXPECT_EQ(until("mqtt::value('home/temp')", "22.25"), "22.25");
    EXPECT_EQ(errors(), Messages{});
    EXPECT_TRUE(capture.contains("mqtt: connected to " + address())) << capture.joined();
}

TEST_F(Mqtt, NothingYetIsEmptyAndAWildcardTakesTheLatestMatch)
{
    start_plugin();
    EXPECT_EQ(eval("mqtt::value('nobody/here')").type, RESULT_STRING);
    EXPECT_EQ(text("mqtt::value('nobody/here')"), "");
    EXPECT_EQ(number("mqtt::age('nobody/here')"), -1);
    MqttClient client(broker.port());
    ASSERT_TRUE(client.publish("house/kitchen/temp", "19", true));
    EXPECT_EQ(until("mqtt::value('house/+/temp')", "19"), "19");
    ASSERT_TRUE(client.publish("house/attic/temp", "12"));
    EXPECT_EQ(until("mqtt::value('house/+/temp')", "12"), "12");
    EXPECT_EQ(until("mqtt::value('house/kitchen/temp')", "19"), "19");
}

TEST_F(Mqtt, AgeCountsWholeSecondsSinceTheLastMessage)
{
    FakeClock clock;
    MqttClient client(broker.port());
    ASSERT_TRUE(client.publish("garden/temp", "8", true));
    start_plugin();
    ASSERT_EQ(until("mqtt::value('garden/temp')", "8"), "8");
    EXPECT_EQ(number("mqtt::age('garden/temp')"), 0);
    FakeClock::advance_ms(4999);
    EXPECT_EQ(number("mqtt::age('garden/temp')"), 4);
    FakeClock::advance_ms(1);
    EXPECT_EQ(number("mqtt::age('garden/temp')"), 5);
    ASSERT_TRUE(client.publish("garden/temp", "9"));
    ASSERT_EQ(until("mqtt::value('garden/temp')", "9"), "9");
    EXPECT_EQ(number("mqtt::age('garden/temp')"), 0);
}

TEST_F(Mqtt, JsonPaths)
{
    MqttClient client(broker.port());
    ASSERT_TRUE(client.publish("zigbee/sensor",
                               R"({"temperature":21.5,"humidity":40,"state":"ON","battery":{"level":87},)"
                               R"("list":[{"name":"a"},{"name":"b"}],"contact":false,"none":null,)"
                               R"("big":1234567,"text":"x\u0001y\u00b0"})",
                               true));
    start_plugin();
    ASSERT_EQ(until("mqtt::json('zigbee/sensor', 'state')", "ON"), "ON");
    const struct {
        const char *path;
        int type;
        const char *text;  // of a text
        double number;     // of a number
    } cases[] = {
        {"temperature", RESULT_NUMBER, "", 21.5},
        {"battery.level", RESULT_NUMBER, "", 87},
        {"big", RESULT_NUMBER, "", 1234567},
        {"contact", RESULT_NUMBER, "", 0},
        {"list.1.name", RESULT_STRING, "b", 0},
        {"text", RESULT_STRING, "x y\xc2\xb0", 0},
        {"battery", RESULT_STRING, R"({"level":87})", 0},
        {"none", RESULT_STRING, "", 0},
        {"missing", RESULT_STRING, "", 0},
        {"list.5.name", RESULT_STRING, "", 0},
        {"list.x", RESULT_STRING, "", 0},
        {"state.deeper", RESULT_STRING, "", 0},
    };
    for (const auto &c : cases) {
        Value v = eval(std::string("mqtt::json('zigbee/sensor', '") + c.path + "')");
        EXPECT_EQ(v.type, c.type) << c.path;
        if (c.type == RESULT_NUMBER) {
            EXPECT_EQ(v.number, c.number) << c.path;
        } else {
            EXPECT_EQ(v.text, c.text) << c.path;
        }
    }
    EXPECT_EQ(errors(), Messages{});

    // A payload that is no JSON empties every path and is reported once.
    ASSERT_TRUE(client.publish("zigbee/sensor", "{\"state\":"));
    EXPECT_EQ(until("mqtt::json('zigbee/sensor', 'state')", ""), "");
    EXPECT_EQ(text("mqtt::json('zigbee/sensor', 'temperature')"), "");
    EXPECT_EQ(errors(), Messages{"mqtt: the payload on 'zigbee/sensor' is not JSON"});
    ASSERT_TRUE(client.publish("zigbee/sensor", R"({"state":"OFF"})"));
    EXPECT_EQ(until("mqtt::json('zigbee/sensor', 'state')", "OFF"), "OFF");
    EXPECT_EQ(errors().size(), 1u);
}

TEST_F(Mqtt, OversizeAndBinaryPayloads)
{
    MqttClient client(broker.port());
    ASSERT_TRUE(client.publish("big/default", std::string(3000, 'x'), true));
    ASSERT_TRUE(client.publish("big/letters", std::string(15, 'a') + "\xc2\xb0" + "C", true));
    ASSERT_TRUE(client.publish("bin/data", std::string("\x01\x02ok\xff\xfe\x00\xc2\xb0", 9), true));
    ASSERT_TRUE(client.publish("big/json", R"({"name":")" + std::string(100, 'n') + R"("})", true));
    start_plugin();
    EXPECT_EQ(until("mqtt::value('big/default')", std::string(1024, 'x')), std::string(1024, 'x'));
    EXPECT_EQ(until("mqtt::value('bin/data')", "  ok   \xc2\xb0"), "  ok   \xc2\xb0");
    stop_plugin();
    start_plugin("  PayloadLimit 16\n");
    EXPECT_EQ(until("mqtt::value('big/letters')", std::string(15, 'a')), std::string(15, 'a'));
    // A cut JSON document does not parse: the limit must fit the largest one.
    EXPECT_EQ(until("mqtt::value('big/json')", R"({"name":"nnnnnnn)"), R"({"name":"nnnnnnn)");
    EXPECT_EQ(text("mqtt::json('big/json', 'name')"), "");
}

// The broker learns the largest packet the plugin takes when it connects,
// so a payload far over the limit never even reaches the daemon's memory.
TEST_F(Mqtt, PayloadFarOverTheLimitIsNeverDelivered)
{
    start_plugin("  PayloadLimit 1024\n");
    MqttClient client(broker.port());
    ASSERT_TRUE(client.publish("size/marker", "ready", true));
    ASSERT_EQ(until("mqtt::value('size/marker')", "ready"), "ready");  // connected, subscribed
    EXPECT_EQ(text("mqtt::value('size/huge')"), "");
    EXPECT_EQ(text("mqtt::value('size/near')"), "");
    ASSERT_TRUE(client.subscribe("size/#"));
    ASSERT_TRUE(client.publish("size/huge", std::string(4 << 20, 'h')));
    ASSERT_TRUE(client.publish("size/near", std::string(4096, 'n')));
    ASSERT_TRUE(client.publish("size/marker", "done"));
    // The test's own client takes any size: the broker had the message.
    ASSERT_EQ(client.received("size/huge", 1).size(), 1u);
    // Delivered in order: once the marker is here, a delivered payload
    // would be too.
    ASSERT_EQ(until("mqtt::value('size/marker')", "done"), "done");
    EXPECT_EQ(text("mqtt::value('size/near')"), std::string(1024, 'n'));  // a little over: cut
    EXPECT_EQ(text("mqtt::value('size/huge')"), "");
    EXPECT_EQ(number("mqtt::age('size/huge')"), -1);
    EXPECT_EQ(errors(), Messages{});
}

TEST_F(Mqtt, TopicLimitRefusesNewSubscriptionsOnce)
{
    start_plugin("  TopicLimit 2\n");
    MqttClient client(broker.port());
    for (const char *t : {"t/1", "t/2", "t/3"}) ASSERT_TRUE(client.publish(t, t, true));
    EXPECT_EQ(until("mqtt::value('t/1')", "t/1"), "t/1");
    EXPECT_EQ(until("mqtt::value('t/2')", "t/2"), "t/2");
    EXPECT_EQ(text("mqtt::value('bad/#/filter')"), "");
    EXPECT_EQ(text("mqtt::value('t/3')"), "");
    EXPECT_EQ(text("mqtt::value('t/3') . mqtt::value('t/4')"), "");
    EXPECT_EQ(errors(), (Messages{"mqtt: 'bad/#/filter' is not a valid topic filter",
                                  "mqtt: not subscribing to 't/3': already 2 topics (Plugin:MQTT.TopicLimit)"}));
    EXPECT_TRUE(capture.contains("mqtt: not subscribing to 't/4': already 2 topics (Plugin:MQTT.TopicLimit)"));
    // Still refused once the retained message had all the time to come.
    EXPECT_EQ(until("mqtt::value('t/1')", "t/1"), "t/1");
    EXPECT_EQ(text("mqtt::value('t/3')"), "");
}

TEST_F(Mqtt, BrokerDownAtStartGivesEmptyValuesAndIsRetried)
{
    broker.stop();
    start_plugin();
    EXPECT_EQ(text("mqtt::value('late/topic')"), "");
    EXPECT_EQ(number("mqtt::publish('late/cmd', 'x')"), 0);
    ASSERT_TRUE(logged("mqtt: cannot connect to " + address())) << capture.joined();
    ASSERT_TRUE(broker.start()) << broker.log();
    MqttClient client(broker.port());
    ASSERT_TRUE(client.publish("late/topic", "here", true));
    EXPECT_EQ(until("mqtt::value('late/topic')", "here"), "here");
    // Never connected before: the first connection is no return.
    EXPECT_EQ(errors(), (Messages{"mqtt: cannot connect to " + address() + " (Connection refused), retrying",
                                  "mqtt: connected to " + address()}))
        << capture.joined();
}

TEST_F(Mqtt, ReconnectsAfterTheBrokerIsKilledWithItsSubscriptions)
{
    MqttClient before(broker.port());
    ASSERT_TRUE(before.publish("plant/state", "running", true));
    start_plugin();
    ASSERT_EQ(until("mqtt::value('plant/state')", "running"), "running");
    broker.kill();  // the retained message dies with it: no persistence
    ASSERT_TRUE(logged("mqtt: lost the connection to " + address())) << capture.joined();
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(logged("mqtt: connected to " + address() + " again")) << capture.joined();
    // Not retained: only a subscription renewed on the new connection sees it.
    MqttClient after(broker.port());
    auto deadline = Clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (text("mqtt::value('plant/state')") != "stopped" && Clock::now() < deadline) {
        ASSERT_TRUE(after.publish("plant/state", "stopped"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(text("mqtt::value('plant/state')"), "stopped");
    EXPECT_EQ(count_lines("mqtt: lost the connection"), 1u) << capture.joined();
    EXPECT_EQ(count_lines("mqtt: connected to " + address() + " again"), 1u) << capture.joined();
}

TEST_F(Mqtt, PublishQueuesWhileConnected)
{
    MqttClient watcher(broker.port());
    ASSERT_TRUE(watcher.subscribe("cmd/#"));
    ASSERT_TRUE(watcher.publish("status/ready", "1", true));
    start_plugin();
    ASSERT_EQ(until("mqtt::value('status/ready')", "1"), "1");  // connected by now
    EXPECT_EQ(number("mqtt::publish('cmd/door', 'open')"), 1);
    EXPECT_EQ(number("mqtt::publish('cmd/light', 20 + 1, 1)"), 1);
    EXPECT_EQ(watcher.received("cmd/door", 1), std::vector<std::string>{"open"});
    EXPECT_EQ(watcher.received("cmd/light", 1), std::vector<std::string>{"21"});
    // Retained: a client that subscribes later still gets it.
    MqttClient late(broker.port());
    ASSERT_TRUE(late.subscribe("cmd/light"));
    EXPECT_EQ(late.received("cmd/light", 1), std::vector<std::string>{"21"});

    EXPECT_EQ(number("mqtt::publish('cmd/+', 'x')"), 0);
    EXPECT_EQ(number("mqtt::publish('cmd/door')"), 0);
    EXPECT_EQ(errors(),
              (Messages{"mqtt::publish: 'cmd/+' is not a valid topic",
                        "mqtt::publish: expected a topic, a payload and optionally retain, got 1 arguments"}));
    broker.kill();
    ASSERT_TRUE(logged("mqtt: lost the connection")) << capture.joined();
    EXPECT_EQ(number("mqtt::publish('cmd/door', 'close')"), 0);
}

// A listener whose accept queue is full: the kernel drops further SYNs, so
// a connect to it hangs in its retries as one to an unreachable host does.
class FullListener {
public:
    FullListener()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(fd_, 0) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        // Linux queues backlog + 1 connections; what comes later waits in
        // SYN retries. Non-blocking, so these two do not wait themselves.
        for (int &fd : fillers_) {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        }
    }
    ~FullListener()
    {
        for (int fd : fillers_) close(fd);
        close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    int fillers_[2] = {-1, -1};
};

TEST_F(Mqtt, ExitDoesNotWaitForAConnectThatHangs)
{
    FullListener hole;
    ASSERT_NE(hole.port(), 0);
    start_plugin("", hole.port());
    EXPECT_EQ(text("mqtt::value('t')"), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the thread get into its connect
    auto begin = Clock::now();
    plugin_exit_mqtt();
    // The kernel would retry the connect for about two minutes.
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(30));
    EXPECT_EQ(errors(), Messages{});
}

class MqttAuth : public Mqtt {
protected:
    MqttAuth() : Mqtt({.users = {{"display", "s3cr3t-pw"}}, .tls = false, .require_certificate = false}) {}

    // No line, at any level, shows the password.
    void expect_password_unlogged()
    {
        for (const std::string &line : messages()) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    }
};

TEST_F(MqttAuth, PasswordFromFileOrKey)
{
    MqttClient client(broker.port(), "display", "s3cr3t-pw");
    ASSERT_TRUE(client.publish("secure/value", "42", true));
    const std::string file = write("mqtt.pw", "s3cr3t-pw\n");
    const std::string settings[] = {
        "  Username 'display'\n  PasswordFile '" + file + "'\n",
        "  Username 'display'\n  Password 's3cr3t-pw'\n",
    };
    for (const std::string &keys : settings) {
        start_plugin(keys);
        EXPECT_EQ(until("mqtt::value('secure/value')", "42"), "42") << keys;
        EXPECT_EQ(errors(), Messages{}) << keys;
        stop_plugin();
    }
    expect_password_unlogged();
}

TEST_F(MqttAuth, WrongOrMissingPasswordIsRefusedAndNeverShown)
{
    const struct {
        std::string keys;
        Messages first;  // what is said before the broker's refusal
    } cases[] = {
        {"  Username 'display'\n  Password 's3cr3t-wrong'\n", {}},
        {"  Username 'display'\n  Password s3cr3t-pw\n",
         {"mqtt: Plugin:MQTT.Password must be text in single quotes (its value is not shown); no password used"}},
        {"  Password 's3cr3t-pw'\n", {"mqtt: a password needs Plugin:MQTT.Username; no password used"}},
    };
    for (const auto &c : cases) {
        capture.clear();
        start_plugin(c.keys);
        EXPECT_EQ(errors(), c.first) << c.keys;
        EXPECT_EQ(text("mqtt::value('secure/value')"), "");
        EXPECT_TRUE(logged("mqtt: " + address() + " refused the connection: ")) << capture.joined();
        EXPECT_EQ(text("mqtt::value('secure/value')"), "");
        stop_plugin();
    }
    expect_password_unlogged();
}

class MqttTls : public Mqtt {
protected:
    explicit MqttTls(bool require_certificate = false)
        : Mqtt({.users = {}, .tls = true, .require_certificate = require_certificate})
    {
    }
    std::string tls_address() const { return "127.0.0.1:" + std::to_string(broker.tls_port()); }
};

TEST_F(MqttTls, ValuesOverAConnectionWhoseCertificateIsChecked)
{
    MqttClient client(broker.port());  // the broker's plain listener
    ASSERT_TRUE(client.publish("secure/temp", "5", true));
    start_plugin("  TLS 1\n  CAFile '" + broker.ca_file() + "'\n", broker.tls_port());
    EXPECT_EQ(until("mqtt::value('secure/temp')", "5"), "5");
    EXPECT_EQ(errors(), Messages{});
    EXPECT_TRUE(capture.contains("mqtt: connected to " + tls_address())) << capture.joined();
}

TEST_F(MqttTls, NoTrustNoConnectionAndNeverPlainText)
{
    MqttClient client(broker.port());
    ASSERT_TRUE(client.publish("secure/temp", "5", true));
    const std::string stranger = broker.dir() + "/server.crt";  // not the certificate's issuer
    const struct {
        std::string keys;
        int port;
        std::string error;  // the start of the line that says why
    } cases[] = {
        {"  TLS 1\n  CAFile '" + stranger + "'\n", broker.tls_port(),
         "mqtt: cannot connect to " + tls_address() + " ("},
        {"  TLS 1\n  CAFile '" + broker.ca_file() + "'\n", broker.port(),
         "mqtt: cannot connect to " + address() + " ("},
        {"  TLS 1\n  CAFile '" + dir + "/missing.crt'\n", broker.tls_port(),
         "mqtt: cannot use the TLS files of Plugin:MQTT (CAFile, CertFile, KeyFile): "},
    };
    for (const auto &c : cases) {
        capture.clear();
        start_plugin(c.keys, c.port);
        EXPECT_TRUE(logged(c.error)) << c.keys << capture.joined();
        EXPECT_EQ(text("mqtt::value('secure/temp')"), "") << c.keys;
        EXPECT_EQ(number("mqtt::publish('secure/cmd', 'x')"), 0) << c.keys;
        EXPECT_EQ(count_lines("mqtt: connected"), 0u) << c.keys << capture.joined();
        stop_plugin();
    }
}

class MqttClientCertificate : public MqttTls {
protected:
    MqttClientCertificate() : MqttTls(true) {}
};

TEST_F(MqttClientCertificate, OnlyWithTheCertificateAndItsKey)
{
    MqttClient client(broker.port());
    ASSERT_TRUE(client.publish("secure/temp", "6", true));
    const std::string ca = "  TLS 1\n  CAFile '" + broker.ca_file() + "'\n";
    start_plugin(ca, broker.tls_port());
    EXPECT_TRUE(logged("mqtt: cannot connect to " + tls_address() + " (")) << capture.joined();
    EXPECT_EQ(text("mqtt::value('secure/temp')"), "");
    stop_plugin();

    capture.clear();
    start_plugin(ca + "  CertFile '" + broker.client_cert() + "'\n  KeyFile '" + broker.client_key() + "'\n",
                 broker.tls_port());
    EXPECT_EQ(until("mqtt::value('secure/temp')", "6"), "6");
    EXPECT_EQ(errors(), Messages{});
}

}  // namespace
