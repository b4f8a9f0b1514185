#include "plugins/plugin_mqtt.h"

#include "base/cfg.h"
#include "base/message.h"
#include "expr/event.h"
#include "expr/result.h"
#include "expr/symbols.h"
#include "plugins/mqtt_payload.h"
#include "runtime/clock.h"
#include "runtime/fdwatch.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char *Section = "Plugin:MQTT";
constexpr int RECONNECT_MIN_S = 1;   // first retry after a loss
constexpr int RECONNECT_MAX_S = 30;  // backoff ceiling: a broker back after an outage is found within this
constexpr size_t REFUSED_KEPT = 64;  // refused filters remembered, so each is reported once
constexpr size_t EVENTS_KEPT = 16;   // connection changes waiting to be logged
constexpr int STOP_GRACE_S = 3;      // for a thread stuck in a connect at exit
constexpr const char *SYSTEM_CA_PATH = "/etc/ssl/certs";
constexpr const char *SOURCE = "mqtt";
// A packet carries besides its payload a header of at most 5 bytes, a
// topic of at most 2 + 65535, a packet id of 2 and the properties that a
// publisher attached: the broker is asked for no larger packet than the
// payload limit plus this room, so a payload far beyond the limit never
// arrives, while one a little over it is still cut as before.
constexpr size_t PACKET_ROOM = 5 + 2 + 65535 + 2 + 1024;

struct SETTINGS {
    std::string host;
    int port;
    std::string username;
    std::string password;
    bool has_password;
    std::string client_id;
    bool tls;
    std::string ca_file, cert_file, key_file;
    int keepalive;
    size_t payload_limit;
    size_t topic_limit;
};

// One subscribed topic filter. The network thread writes the inbox fields
// under Shared.lock; the rest belongs to the main loop alone.
struct TOPIC {
    // inbox
    std::string payload;  // the last one, cut to the limit
    int64_t received_ns = 0;
    uint64_t count = 0;  // messages so far
    // main loop
    bool subscribed = false;  // false: refused, remembered so it is reported once
    uint64_t told = 0;        // count when its readers were last woken
    uint64_t seen = 0;        // count when value was last made
    int64_t seen_ns = 0;
    std::string raw;
    MQTT_VALUE value;
    std::vector<MQTT_FIELD> fields;      // the JSON paths asked for
    MQTT_JSON json = MQTT_JSON::PARSED;  // the last verdict, each failure reported until a document parses again
};

enum class LINK { UP, DOWN, REFUSED };

struct EVENT {
    LINK link;
    int code;            // the reason code of a refusal
    std::string reason;  // why a connection went down or failed
};

// What both threads touch. The map's shape changes only in the main loop,
// under the lock, so the main loop may look entries up without it.
struct SHARED {
    std::mutex lock;
    std::condition_variable wake;  // ends the network thread's pause, and the wait for its end
    bool net_ended = false;
    std::map<std::string, TOPIC, std::less<>> topics;
    bool connected = false;
    bool session = false;       // accepted since the thread last looked
    std::vector<EVENT> events;  // not yet logged
};

SETTINGS Settings;
SHARED Shared;
mosquitto *Mosq = nullptr;
mosquitto_property *Connect_properties = nullptr;
int Inbox = -1;  // an eventfd: the network thread's news wakes the main loop
pthread_t Net;
bool net_running = false;
std::atomic<bool> stopping{false};
bool started = false;  // the connection was set up (or refused for good)
bool library = false;  // mosquitto_lib_init done
size_t subscribed = 0;
bool limit_reported = false;
// The main loop's view of the connection, for logging changes only once.
bool ever_connected = false;
bool failing = false;
int refused_code = 0;

std::string address(void)
{
    return Settings.host + ":" + std::to_string(Settings.port);
}

// ---- settings ----

std::string text_setting(const char *key, const char *defval)
{
    char *value = cfg_get(Section, key, defval);
    std::string text = value ? value : "";
    free(value);
    return text;
}

int number_setting(const char *key, int defval, int min, int max)
{
    int value;
    cfg_number(Section, key, defval, min, max, &value);
    return value;
}

// The password is taken as written between its quotes and never evaluated,
// so no expression error can ever print it.
bool password_from_key(const char *raw)
{
    size_t len = strlen(raw);
    if (len < 2 || raw[0] != '\'' || raw[len - 1] != '\'') {
        message(0, "mqtt: %s.Password must be text in single quotes (its value is not shown); no password used",
                Section);
        return false;
    }
    Settings.password.assign(raw + 1, len - 2);
    return true;
}

// The first line of the file, without its line end.
bool password_from_file(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        message(0, "mqtt: cannot read %s.PasswordFile '%s': %s; no password used", Section, path.c_str(),
                strerror(errno));
        return false;
    }
    std::getline(in, Settings.password);
    if (!Settings.password.empty() && Settings.password.back() == '\r') Settings.password.pop_back();
    return true;
}

void read_password(void)
{
    const char *raw = cfg_get_raw(Section, "Password", nullptr);
    std::string file = text_setting("PasswordFile", "");
    if (raw && !file.empty())
        message_warning("mqtt: both %s.Password and %s.PasswordFile are set; using PasswordFile", Section, Section);
    if (!file.empty())
        Settings.has_password = password_from_file(file);
    else if (raw)
        Settings.has_password = password_from_key(raw);
    if (Settings.has_password && Settings.username.empty()) {
        message(0, "mqtt: a password needs %s.Username; no password used", Section);
        Settings.has_password = false;
    }
    if (!Settings.has_password) Settings.password.clear();
}

void read_settings(void)
{
    Settings.host = text_setting("Host", "localhost");
    Settings.port = number_setting("Port", 1883, 1, 65535);
    Settings.username = text_setting("Username", "");
    Settings.has_password = false;
    read_password();
    Settings.client_id = text_setting("ClientId", "");
    Settings.tls = number_setting("TLS", 0, 0, 1) == 1;
    Settings.ca_file = text_setting("CAFile", "");
    Settings.cert_file = text_setting("CertFile", "");
    Settings.key_file = text_setting("KeyFile", "");
    Settings.keepalive = number_setting("KeepAlive", 60, 5, 65535);
    Settings.payload_limit = size_t(number_setting("PayloadLimit", 1024, 1, 1048576));
    Settings.topic_limit = size_t(number_setting("TopicLimit", 64, 1, 4096));
}

// ---- the network thread ----

// Exit cancels the thread only where it blocks on the network, never where
// it holds Shared.lock (a callback may call mosquitto_subscribe, which
// writes, a cancellation point).
class NO_CANCEL {
public:
    NO_CANCEL() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &saved_); }
    ~NO_CANCEL() { pthread_setcancelstate(saved_, nullptr); }

private:
    int saved_;
};

// Under Shared.lock. A flapping link that nobody asks about (a keypad's
// publish is the only call) keeps a bounded history: the latest changes.
void push_event(EVENT e)
{
    if (Shared.events.size() >= EVENTS_KEPT) Shared.events.erase(Shared.events.begin());
    Shared.events.push_back(std::move(e));
}

void on_connect(mosquitto *mosq, void *, int rc)
{
    NO_CANCEL no_cancel;
    std::lock_guard<std::mutex> guard(Shared.lock);
    if (rc != 0) return push_event({LINK::REFUSED, rc, {}});
    Shared.connected = true;
    Shared.session = true;
    push_event({LINK::UP, 0, {}});
    // A clean session starts without subscriptions: every topic again, with
    // its retained message.
    for (const auto &[filter, topic] : Shared.topics)
        if (topic.subscribed) mosquitto_subscribe(mosq, nullptr, filter.c_str(), 0);
}

void note_down(const char *why)
{
    NO_CANCEL no_cancel;
    std::lock_guard<std::mutex> guard(Shared.lock);
    Shared.connected = false;
    push_event({LINK::DOWN, 0, why});
}

void on_disconnect(mosquitto *, void *, int rc)
{
    if (rc != 0) return note_down(mosquitto_strerror(rc));
    NO_CANCEL no_cancel;  // 0: our own disconnect at exit
    std::lock_guard<std::mutex> guard(Shared.lock);
    Shared.connected = false;
}

void on_message(mosquitto *, void *, const mosquitto_message *msg)
{
    std::string_view payload(static_cast<const char *>(msg->payload), size_t(msg->payloadlen));
    payload = mqtt_cut(payload, Settings.payload_limit);
    int64_t now = clock_ns();
    NO_CANCEL no_cancel;
    bool news = false;
    {
        std::lock_guard<std::mutex> guard(Shared.lock);
        // One message can match several filters ("a/b", "a/+", "#").
        for (auto &[filter, topic] : Shared.topics) {
            bool match = false;
            if (!topic.subscribed || mosquitto_topic_matches_sub(filter.c_str(), msg->topic, &match) != 0 || !match)
                continue;
            topic.payload.assign(payload);
            topic.received_ns = now;
            topic.count++;
            news = true;
        }
    }
    // A full counter (never, at one per message) would only mean the main
    // loop has not looked yet: it is awake already.
    const uint64_t one = 1;
    if (news && Inbox >= 0 && write(Inbox, &one, sizeof(one)) < 0) return;
}

const char *reason(int rc)
{
    return rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc);
}

// Pauses before the next attempt; true when the plugin is ending.
bool net_pause(int seconds)
{
    NO_CANCEL no_cancel;
    std::unique_lock<std::mutex> guard(Shared.lock);
    return Shared.wake.wait_for(guard, std::chrono::seconds(seconds), [] { return stopping.load(); });
}

bool take_session(void)
{
    NO_CANCEL no_cancel;
    std::lock_guard<std::mutex> guard(Shared.lock);
    return std::exchange(Shared.session, false);
}

// Connects (name lookup and all, so the main loop never waits for it),
// serves the connection until it is lost, and tries again with a pause that
// doubles up to RECONNECT_MAX_S and starts over after a session that got
// through. The library sleeps in select until traffic or the next
// keep-alive ping is due, so an idle connection costs two wake-ups per
// KeepAlive.
void *net_main(void *)
{
    int delay = RECONNECT_MIN_S;
    while (!stopping) {
        int rc = mosquitto_connect_bind_v5(Mosq, Settings.host.c_str(), Settings.port, Settings.keepalive, nullptr,
                                           Connect_properties);
        while (rc == MOSQ_ERR_SUCCESS && !stopping) rc = mosquitto_loop(Mosq, Settings.keepalive * 1000, 1);
        // A failed TLS handshake ends the loop without a disconnect callback;
        // a second report of one loss is logged once.
        if (!stopping) note_down(reason(rc));
        if (take_session()) delay = RECONNECT_MIN_S;
        if (stopping || net_pause(delay)) break;
        delay = std::min(delay * 2, RECONNECT_MAX_S);
    }
    {
        std::lock_guard<std::mutex> guard(Shared.lock);
        Shared.net_ended = true;
    }
    Shared.wake.notify_all();
    return nullptr;
}

// The thread inherits the signal mask: it must take none of the daemon's
// signals (their handlers only record them for the main loop, whose sleep
// they are meant to end) and no SIGPIPE from a broker that went away.
bool start_thread(void)
{
    sigset_t all, saved;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&all, sig);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    int err = pthread_create(&Net, nullptr, net_main, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (err) message(0, "mqtt: cannot start the network thread: %s", strerror(err));
    return err == 0;
}

// The thread ends within moments when it waits or serves a connection; one
// stuck in connecting to an unreachable host is cancelled after a grace
// period, so the daemon's exit never waits minutes for a time-out.
void stop_thread(void)
{
    stopping = true;
    {
        std::lock_guard<std::mutex> guard(Shared.lock);
        Shared.wake.notify_all();
    }
    mosquitto_disconnect(Mosq);  // wakes the library's select
    bool ended;
    {
        std::unique_lock<std::mutex> guard(Shared.lock);
        ended = Shared.wake.wait_for(guard, std::chrono::seconds(STOP_GRACE_S), [] { return Shared.net_ended; });
    }
    if (!ended) pthread_cancel(Net);
    pthread_join(Net, nullptr);
    net_running = false;
    stopping = false;
    Shared.net_ended = false;
}

// MQTT 5, so the broker learns the largest packet we take: the library
// itself reads whatever size a packet announces.
bool configure_client(void)
{
    int rc = mosquitto_threaded_set(Mosq, true);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_int_option(Mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_property_add_int32(&Connect_properties, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                          uint32_t(Settings.payload_limit + PACKET_ROOM));
    if (rc == MOSQ_ERR_SUCCESS && !Settings.username.empty())
        rc = mosquitto_username_pw_set(Mosq, Settings.username.c_str(),
                                       Settings.has_password ? Settings.password.c_str() : nullptr);
    if (rc == MOSQ_ERR_SUCCESS && Settings.tls) {
        const char *ca = Settings.ca_file.empty() ? nullptr : Settings.ca_file.c_str();
        rc = mosquitto_tls_set(Mosq, ca, ca ? nullptr : SYSTEM_CA_PATH,
                               Settings.cert_file.empty() ? nullptr : Settings.cert_file.c_str(),
                               Settings.key_file.empty() ? nullptr : Settings.key_file.c_str(), nullptr);
        // Never fall back to plain text: the password would travel in clear.
        if (rc != MOSQ_ERR_SUCCESS) {
            message(0, "mqtt: cannot use the TLS files of %s (CAFile, CertFile, KeyFile): %s; not connecting", Section,
                    mosquitto_strerror(rc));
            return false;
        }
    }
    if (rc != MOSQ_ERR_SUCCESS) message(0, "mqtt: cannot set up the client: %s", mosquitto_strerror(rc));
    return rc == MOSQ_ERR_SUCCESS;
}

bool take_news(TOPIC &topic)
{
    std::lock_guard<std::mutex> guard(Shared.lock);
    const uint64_t told = std::exchange(topic.told, topic.count);
    return told != topic.count;
}

// Wakes the readers of every topic that had a message since the last look.
// The table's shape changes only here in the main loop, and the readers'
// calls add to it without moving an entry, so it is walked without the lock.
void on_inbox(int, short, void *)
{
    uint64_t count;
    if (read(Inbox, &count, sizeof(count)) < 0) return;
    for (auto &[filter, topic] : Shared.topics)
        if (topic.subscribed && take_news(topic)) event_notify(SOURCE, filter.c_str());
}

void open_inbox(void)
{
    Inbox = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (Inbox >= 0 && fdwatch_add(Inbox, POLLIN, on_inbox, nullptr) == 0) return;
    message(0, "mqtt: cannot watch for messages (%s); values follow at each update only", strerror(errno));
    if (Inbox >= 0) close(Inbox);
    Inbox = -1;
}

void close_inbox(void)
{
    if (Inbox < 0) return;
    fdwatch_remove(Inbox);
    close(Inbox);
    Inbox = -1;
}

// Connects on the first call of any mqtt function: by then a daemon has
// detached, and a thread started before the fork would be gone.
void mqtt_start(void)
{
    if (started) return;
    started = true;
    if (!library) mosquitto_lib_init();
    library = true;
    const char *id = Settings.client_id.empty() ? nullptr : Settings.client_id.c_str();
    Mosq = mosquitto_new(id, true, nullptr);
    if (!Mosq) {
        message(0, "mqtt: cannot create a client: %s", strerror(errno));
        return;
    }
    mosquitto_connect_callback_set(Mosq, on_connect);
    mosquitto_disconnect_callback_set(Mosq, on_disconnect);
    mosquitto_message_callback_set(Mosq, on_message);
    if (!configure_client()) return;
    message(2, "mqtt: connecting to %s", address().c_str());
    open_inbox();
    net_running = start_thread();
}

void log_event(const EVENT &e)
{
    switch (e.link) {
    case LINK::UP:
        // After a failure the line is an error's answer, so it is shown
        // wherever the failure was; "again" only for a connection once had.
        if (failing && ever_connected)
            message(0, "mqtt: connected to %s again", address().c_str());
        else
            message(failing ? 0 : 1, "mqtt: connected to %s", address().c_str());
        ever_connected = true;
        failing = false;
        refused_code = 0;
        break;
    case LINK::DOWN:
        if (failing) break;
        if (ever_connected)
            message(0, "mqtt: lost the connection to %s (%s), reconnecting", address().c_str(), e.reason.c_str());
        else
            message(0, "mqtt: cannot connect to %s (%s), retrying", address().c_str(), e.reason.c_str());
        failing = true;
        break;
    case LINK::REFUSED:
        if (e.code == refused_code) break;
        message(0, "mqtt: %s refused the connection: %s", address().c_str(), mosquitto_reason_string(e.code));
        refused_code = e.code;
        failing = true;
        break;
    }
}

// Logs what the network thread saw since the last call: one line per loss
// and per return, however often the thread retried in between.
void mqtt_report(void)
{
    std::vector<EVENT> events;
    {
        std::lock_guard<std::mutex> guard(Shared.lock);
        if (Shared.events.empty()) return;
        events.swap(Shared.events);
    }
    for (const EVENT &e : events) log_event(e);
}

bool mqtt_connected(void)
{
    std::lock_guard<std::mutex> guard(Shared.lock);
    return Shared.connected;
}

// ---- topics ----

// Adds the filter; true when the connection is up, so the caller subscribes
// it now. Otherwise the connect callback, which runs under the same lock,
// finds it in the table. Before the broker's acceptance nothing but the
// connect callback may subscribe: a request that overtook the CONNECT
// packet would be a protocol error, and the broker would drop us.
bool add_topic(const char *filter, bool subscribe, TOPIC **topic)
{
    std::lock_guard<std::mutex> guard(Shared.lock);
    *topic = &Shared.topics[filter];
    (*topic)->subscribed = subscribe;
    return Shared.connected;
}

// The topic of that filter, subscribed on first use; null when the filter
// is not valid or the topic limit is reached (each reported once).
TOPIC *find_topic(const char *filter)
{
    auto it = Shared.topics.find(std::string_view(filter));
    if (it != Shared.topics.end()) return it->second.subscribed ? &it->second : nullptr;
    // Refused filters are remembered only up to a bound, so expressions that
    // build ever new names cannot grow the table without end.
    if (Shared.topics.size() >= Settings.topic_limit + REFUSED_KEPT) return nullptr;
    TOPIC *topic;
    if (!*filter || mosquitto_sub_topic_check(filter) != MOSQ_ERR_SUCCESS) {
        message(0, "mqtt: '%s' is not a valid topic filter", filter);
        add_topic(filter, false, &topic);
        return nullptr;
    }
    if (subscribed >= Settings.topic_limit) {
        message(limit_reported ? 2 : 0, "mqtt: not subscribing to '%s': already %zu topics (%s.TopicLimit)", filter,
                subscribed, Section);
        limit_reported = true;
        add_topic(filter, false, &topic);
        return nullptr;
    }
    subscribed++;
    if (add_topic(filter, true, &topic)) mosquitto_subscribe(Mosq, nullptr, filter, 0);
    return topic;
}

void refresh_json(TOPIC &topic, const char *filter)
{
    MQTT_JSON verdict = mqtt_json_fill(topic.raw, topic.fields);
    if (topic.seen == 0) verdict = MQTT_JSON::PARSED;  // nothing received is no fault
    if (verdict != topic.json && verdict == MQTT_JSON::NOT_JSON)
        message(0, "mqtt: the payload on '%s' is not JSON", filter);
    if (verdict != topic.json && verdict == MQTT_JSON::TOO_DEEP)
        message(0, "mqtt: the payload on '%s' nests objects or arrays deeper than %d levels; not read", filter,
                MQTT_JSON_DEPTH);
    topic.json = verdict;
}

// Brings the main loop's copy up to date when a message came in; nothing is
// copied or allocated while the topic is quiet.
void refresh(TOPIC &topic, const char *filter)
{
    {
        std::lock_guard<std::mutex> guard(Shared.lock);
        if (topic.count == topic.seen) return;
        topic.seen = topic.count;
        topic.seen_ns = topic.received_ns;
        topic.raw.assign(topic.payload);
    }
    mqtt_value_set(&topic.value, topic.raw);
    if (!topic.fields.empty()) refresh_json(topic, filter);
}

TOPIC *topic_for_call(RESULT *arg)
{
    mqtt_start();
    mqtt_report();
    const char *filter = arg_string(arg);
    TOPIC *topic = find_topic(filter);
    if (topic) refresh(*topic, filter);
    return topic;
}

MQTT_FIELD *field_for(TOPIC &topic, const char *filter, const char *path)
{
    for (MQTT_FIELD &field : topic.fields)
        if (field.path == path) return &field;
    topic.fields.push_back({.path = path, .value = {}});
    refresh_json(topic, filter);
    return &topic.fields.back();
}

// ---- expression functions ----

void my_mqtt_value(RESULT *result, RESULT *arg1)
{
    TOPIC *topic = topic_for_call(arg1);
    if (!topic) return result_string(result, "");
    mqtt_value_result(topic->value, result);
}

void my_mqtt_age(RESULT *result, RESULT *arg1)
{
    TOPIC *topic = topic_for_call(arg1);
    if (!topic || topic->seen == 0) return result_number(result, -1);
    result_number(result, double((clock_ns() - topic->seen_ns) / 1000000000));
}

void my_mqtt_json(RESULT *result, RESULT *arg1, RESULT *arg2)
{
    TOPIC *topic = topic_for_call(arg1);
    if (!topic) return result_string(result, "");
    mqtt_value_result(field_for(*topic, arg_string(arg1), arg_string(arg2))->value, result);
}

// 1 when the message was handed to the network thread, 0 when there is no
// connection (nothing is kept for later) or the arguments are wrong.
void my_mqtt_publish(RESULT *result, int argc, RESULT *argv[])
{
    mqtt_start();
    mqtt_report();
    if (argc < 2 || argc > 3) {
        message(0, "mqtt::publish: expected a topic, a payload and optionally retain, got %d arguments", argc);
        return result_number(result, 0);
    }
    const char *topic = arg_string(argv[0]);
    const char *payload = arg_string(argv[1]);
    bool retain = argc == 3 && R2N(argv[2]) != 0;
    if (!*topic || mosquitto_pub_topic_check(topic) != MOSQ_ERR_SUCCESS) {
        message(0, "mqtt::publish: '%s' is not a valid topic", topic);
        return result_number(result, 0);
    }
    if (!Mosq || !mqtt_connected()) return result_number(result, 0);
    int rc = mosquitto_publish(Mosq, nullptr, topic, int(strlen(payload)), payload, 1, retain);
    result_number(result, rc == MOSQ_ERR_SUCCESS ? 1 : 0);
}

const PLUGIN_FUNCTION functions[] = {
    {.name = "mqtt::value", .func = my_mqtt_value},
    {.name = "mqtt::age", .func = my_mqtt_age},
    {.name = "mqtt::json", .func = my_mqtt_json},
    {.name = "mqtt::publish", .func = my_mqtt_publish},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int vitrelune_mqtt_init(void)
{
    read_settings();
    AddFunctions(functions);
    const char *const readers[] = {"mqtt::value", "mqtt::age", "mqtt::json"};
    event_source(SOURCE, readers, true);
    return 0;
}

extern "C" __attribute__((visibility("default"))) void vitrelune_mqtt_exit(void)
{
    if (net_running) stop_thread();
    close_inbox();
    if (Mosq) mosquitto_destroy(Mosq);
    Mosq = nullptr;
    mosquitto_property_free_all(&Connect_properties);
    if (library) mosquitto_lib_cleanup();
    library = false;
    started = false;
    Shared.topics.clear();
    Shared.connected = false;
    Shared.events.clear();
    Settings = SETTINGS{};
    subscribed = 0;
    limit_reported = false;
    ever_connected = false;
    failing = false;
    refused_code = 0;
}
