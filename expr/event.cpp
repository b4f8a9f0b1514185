#include "expr/event.h"

#include "expr/node.h"
#include "expr/symbols.h"
#include "runtime/clock.h"
#include "runtime/timer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int64_t COALESCE_NS = int64_t(EVENT_COALESCE_MS) * 1000000;

struct SOURCE {
    const char *name;  // the plugin's own, static
    std::vector<const FUNCTION *> functions;
    bool keyed;
};

// One thing news can be about: a source, or one key of it. Subscribers that
// read the same thing share it, and with it its coalescing.
struct CHANNEL {
    size_t source;
    bool any;         // read with a key only known when evaluated
    std::string key;  // when not any
    bool ran;
    int64_t last_ns;  // when its subscribers last ran
    bool armed;       // a deferred run is waiting in the timer table
};

struct SUBSCRIBER {
    event_fn update;
    void *data;
    std::vector<size_t> channels;
};

std::vector<SOURCE> Sources;
std::vector<CHANNEL> Channels;
std::vector<SUBSCRIBER> Subscribers;

size_t channel_for(size_t source, const char *key)
{
    for (size_t i = 0; i < Channels.size(); i++) {
        const CHANNEL &c = Channels[i];
        if (c.source == source && c.any == !key && (!key || c.key == key)) return i;
    }
    Channels.push_back(
        {.source = source, .any = !key, .key = key ? key : "", .ran = false, .last_ns = 0, .armed = false});
    return Channels.size() - 1;
}

// The key a call names as a constant first argument, or null.
const char *constant_key(const NODE *call)
{
    if (call->Child.empty()) return nullptr;
    const NODE *first = call->Child.front();
    if (first->Token != T_STRING || !first->Result) return nullptr;
    return R2S(first->Result);
}

void add_unique(std::vector<size_t> &list, size_t value)
{
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

void collect(const NODE *node, std::vector<size_t> &channels)
{
    if (!node) return;
    if (node->Token == T_FUNCTION && node->Function) {
        for (size_t s = 0; s < Sources.size(); s++) {
            const SOURCE &source = Sources[s];
            if (std::find(source.functions.begin(), source.functions.end(), node->Function) == source.functions.end())
                continue;
            add_unique(channels, channel_for(s, source.keyed ? constant_key(node) : nullptr));
        }
    }
    for (const NODE *child : node->Child) collect(child, channels);
}

void run(size_t index)
{
    CHANNEL &c = Channels[index];
    c.ran = true;
    c.last_ns = clock_ns();
    // An update draws, and drawing subscribes nobody: the table stands still.
    for (const SUBSCRIBER &s : Subscribers)
        if (std::find(s.channels.begin(), s.channels.end(), index) != s.channels.end()) s.update(s.data);
}

void run_deferred(void *data)
{
    size_t index = reinterpret_cast<uintptr_t>(data);
    // After event_exit the slot may be gone or another channel's.
    if (index >= Channels.size() || !Channels[index].armed) return;
    Channels[index].armed = false;
    run(index);
}

void fire(size_t index)
{
    CHANNEL &c = Channels[index];
    if (c.armed) return;  // the waiting run will show this news too
    int64_t since = clock_ns() - c.last_ns;
    if (!c.ran || since >= COALESCE_NS || since < 0) return run(index);
    c.armed = true;
    int wait_ms = int((COALESCE_NS - since + 999999) / 1000000);
    timer_add(run_deferred, reinterpret_cast<void *>(uintptr_t(index)), wait_ms, 1);
}

bool matches(const CHANNEL &c, const char *source, const char *key)
{
    return strcmp(Sources[c.source].name, source) == 0 && (c.any || !key || c.key == key);
}

}  // namespace

void event_source(const char *source, std::span<const char *const> functions, bool keyed)
{
    SOURCE s{.name = source, .functions = {}, .keyed = keyed};
    for (const char *name : functions)
        if (const FUNCTION *f = FindFunction(name)) s.functions.push_back(f);
    // A plugin started again (tests do) declares its functions anew.
    for (SOURCE &old : Sources)
        if (strcmp(old.name, source) == 0) return void(old = std::move(s));
    Sources.push_back(std::move(s));
}

void event_subscribe(std::span<PROPERTY *const> props, event_fn update, void *data)
{
    std::vector<size_t> channels;
    for (const PROPERTY *p : props) collect(static_cast<const NODE *>(p->compiled), channels);
    if (!channels.empty()) Subscribers.push_back({.update = update, .data = data, .channels = std::move(channels)});
}

void event_unsubscribe(void *data)
{
    std::erase_if(Subscribers, [data](const SUBSCRIBER &s) { return s.data == data; });
}

void event_notify(const char *source, const char *key)
{
    for (size_t i = 0; i < Channels.size(); i++)
        if (matches(Channels[i], source, key)) fire(i);
}

void event_exit(void)
{
    Sources.clear();
    Channels.clear();
    Subscribers.clear();
}
