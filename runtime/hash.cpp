#include "runtime/hash.h"

#include "base/message.h"
#include "runtime/clock.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr int HISTORY_SLOTS = 64;
constexpr size_t FIELD_SIZE = 256;    // a field longer than 255 characters is cut
constexpr size_t REGERROR_SIZE = 33;  // the error text is cut to 32 characters

// Shared by every store: hash_get hands out a field in it.
char field_buffer[FIELD_SIZE];

int64_t usec_of(const struct timeval &tv)
{
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Items and columns are both kept in this order.
template <typename Keyed>
bool key_less(const Keyed &a, const Keyed &b)
{
    return strcasecmp(a.key.c_str(), b.key.c_str()) < 0;
}

// The first entry of a key_less-sorted vector whose key equals key, case
// ignored; null if none does.
template <typename Keyed>
Keyed *sorted_search(std::vector<Keyed> &entries, const char *key)
{
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Keyed &entry, const char *k) { return strcasecmp(entry.key.c_str(), k) < 0; });
    if (it != entries.end() && strcasecmp(it->key.c_str(), key) == 0) return &*it;
    return nullptr;
}

// After a sort every item has a new number.
void index_items(HASH *Hash)
{
    Hash->Exact.clear();
    for (size_t i = 0; i < Hash->Items.size(); i++) Hash->Exact.emplace(Hash->Items[i].key, i);
}

// Reads sort first so later reads bisect; writes never sort, so a batch of
// new keys costs one sort at the next read. Unsorted, the first item of the
// exact key answers, as a scan in order would: no two items share one. A
// key the bisection misses matches no item exactly either, so a sorted
// store needs no second look.
HASH_ITEM *hash_lookup(HASH *Hash, const char *key, bool sort)
{
    if (sort && !Hash->sorted) {
        std::sort(Hash->Items.begin(), Hash->Items.end(), key_less<HASH_ITEM>);
        index_items(Hash);
        Hash->sorted = 1;
    }
    if (Hash->sorted) return sorted_search(Hash->Items, key);
    auto it = Hash->Exact.find(std::string_view(key));
    return it == Hash->Exact.end() ? nullptr : &Hash->Items[it->second];
}

void hash_store(HASH *Hash, const char *key, const char *value, int slots)
{
    HASH_ITEM *item = hash_lookup(Hash, key, false);
    if (!item) {
        Hash->Items.push_back(
            {.key = key, .index = 0, .nSlot = 0, .Slot = {}, .regex_generation = 0, .regex_match = false});
        Hash->Exact.emplace(key, Hash->Items.size() - 1);
        Hash->sorted = 0;
        item = &Hash->Items.back();
    }
    if (item->nSlot < slots) {
        item->Slot.resize(slots);
        item->nSlot = slots;
    }
    if (item->nSlot > 1) item->index = item->index == 0 ? item->nSlot - 1 : item->index - 1;

    HASH_SLOT &slot = item->Slot[item->index];
    slot.value.assign(value);  // within its capacity: no allocation
    Hash->timestamp = clock_timeval();
    slot.timestamp = Hash->timestamp;
}

int column_number(HASH *Hash, const char *column)
{
    if (!column) return -1;
    const HASH_COLUMN *hit = sorted_search(Hash->Columns, column);
    return hit ? hit->val : -1;
}

// "  eth0  12 34" with " \t\n": field 0 "eth0", field 2 "34", field 3 "".
const char *split(const char *value, int field, const char *delimiter)
{
    if (field < 0) return value;
    const char *p = value + strspn(value, delimiter);
    for (int i = 0; i < field && *p; i++) {
        p += strcspn(p, delimiter);
        p += strspn(p, delimiter);
    }
    size_t len = std::min(strcspn(p, delimiter), FIELD_SIZE - 1);
    memcpy(field_buffer, p, len);
    field_buffer[len] = '\0';
    return field_buffer;
}

double slot_number(HASH *Hash, const HASH_SLOT &slot, int field)
{
    return strtod(split(slot.value.c_str(), field, Hash->delimiter.c_str()), nullptr);
}

// The oldest sample still younger than delay, or the first one older: the
// walk stops at the first slot strictly before newest - delay.
const HASH_SLOT *old_sample(const HASH_ITEM &item, int delay)
{
    const HASH_SLOT &newest = item.Slot[item.index];
    int64_t limit = usec_of(newest.timestamp) - int64_t(delay) * 1000;
    const HASH_SLOT *old = &newest;
    for (int i = 1; i < item.nSlot; i++) {
        const HASH_SLOT &slot = item.Slot[(item.index + i) % item.nSlot];
        if (slot.timestamp.tv_sec == 0) return i == 1 ? nullptr : old;
        old = &slot;
        if (usec_of(slot.timestamp) < limit) break;
    }
    return old;
}

double item_delta(HASH *Hash, const HASH_ITEM &item, int field, int delay)
{
    const HASH_SLOT &newest = item.Slot[item.index];
    double now = slot_number(Hash, newest, field);
    if (delay == 0) return now;

    const HASH_SLOT *old = old_sample(item, delay);
    if (!old) return 0.0;
    double then = slot_number(Hash, *old, field);
    double dt = double(newest.timestamp.tv_sec - old->timestamp.tv_sec) +
                double(newest.timestamp.tv_usec - old->timestamp.tv_usec) / 1000000.0;
    // A counter that went down was reset or wrapped: no rate rather than a negative one.
    if (dt <= 0 || now < then) return 0.0;
    return (now - then) / dt;
}

// Compiles pattern unless it is the one compiled last time.
bool hash_regex(HASH *Hash, const char *pattern)
{
    HASH_REGEX &rx = Hash->regex;
    if (rx.compiled && rx.pattern == pattern) return true;
    if (rx.compiled) regfree(&rx.re);
    rx.compiled = false;
    int err = regcomp(&rx.re, pattern, REG_ICASE | REG_NOSUB);
    if (err != 0) {
        char text[REGERROR_SIZE];
        regerror(err, &rx.re, text, sizeof(text));
        message(0, "error in regular expression: %s", text);
        return false;
    }
    rx.pattern = pattern;
    rx.compiled = true;
    rx.generation++;
    return true;
}

bool regex_matches(HASH_REGEX &rx, HASH_ITEM &item)
{
    if (item.regex_generation != rx.generation) {
        item.regex_match = regexec(&rx.re, item.key.c_str(), 0, nullptr, 0) == 0;
        item.regex_generation = rx.generation;
    }
    return item.regex_match;
}

void hash_reset(HASH *Hash)
{
    Hash->sorted = 0;
    Hash->timestamp = {};
    Hash->Items.clear();
    Hash->Exact.clear();
    Hash->Columns.clear();
    Hash->delimiter = " \t\n";
    if (Hash->regex.compiled) regfree(&Hash->regex.re);
    Hash->regex.compiled = false;
    Hash->regex.generation = 0;
    Hash->regex.pattern.clear();
}

}  // namespace

void hash_create(HASH *Hash)
{
    hash_reset(Hash);
}

void hash_set_delimiter(HASH *Hash, const char *delimiter)
{
    Hash->delimiter = delimiter;
}

void hash_set_column(HASH *Hash, int number, const char *column)
{
    if (!Hash) return;
    Hash->Columns.push_back({.key = column, .val = number});
    std::sort(Hash->Columns.begin(), Hash->Columns.end(), key_less<HASH_COLUMN>);
}

void hash_put(HASH *Hash, const char *key, const char *value)
{
    hash_store(Hash, key, value, 1);
}

void hash_put_delta(HASH *Hash, const char *key, const char *value)
{
    hash_store(Hash, key, value, HISTORY_SLOTS);
}

int hash_age(HASH *Hash, const char *key)
{
    struct timeval then = Hash->timestamp;
    if (key) {
        HASH_ITEM *item = hash_lookup(Hash, key, true);
        if (!item) return -1;
        then = item->Slot[item->index].timestamp;
    }
    struct timeval now = clock_timeval();
    int64_t age = int64_t(now.tv_sec - then.tv_sec) * 1000 + (now.tv_usec - then.tv_usec) / 1000;
    // A never-written store is as old as the clock; keep that in range.
    return int(std::clamp<int64_t>(age, INT_MIN, INT_MAX));
}

const char *hash_get(HASH *Hash, const char *key, const char *column)
{
    HASH_ITEM *item = hash_lookup(Hash, key, true);
    if (!item) return nullptr;
    return split(item->Slot[item->index].value.c_str(), column_number(Hash, column), Hash->delimiter.c_str());
}

double hash_get_delta(HASH *Hash, const char *key, const char *column, int delay)
{
    HASH_ITEM *item = hash_lookup(Hash, key, true);
    if (!item) return 0.0;
    return item_delta(Hash, *item, column_number(Hash, column), delay);
}

double hash_get_regex(HASH *Hash, const char *key, const char *column, int delay)
{
    if (!hash_regex(Hash, key)) return 0.0;
    int field = column_number(Hash, column);
    double sum = 0.0;
    for (auto &item : Hash->Items)
        if (regex_matches(Hash->regex, item)) sum += item_delta(Hash, item, field, delay);
    return sum;
}

void hash_destroy(HASH *Hash)
{
    hash_reset(Hash);
}
