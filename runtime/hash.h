// The keyed sample store: one text value per key, optionally a ring of 64
// timestamped samples for rates, and named columns that pick one field of a
// stored line. Every data-source plugin caches what it read here.
#pragma once
#include <regex.h>
#include <string>
#include <string_view>
#include <sys/time.h>
#include <unordered_map>
#include <vector>

// A sample. The value holds short texts (the numbers of /proc files) in
// place, so a ring of them is one block rather than one more a sample.
struct HASH_SLOT {
    std::string value;
    struct timeval timestamp;  // 0 seconds: never written
};

struct HASH_ITEM {
    std::string key;
    int index;  // slot of the newest sample
    int nSlot;  // 1 plain, 64 with history
    std::vector<HASH_SLOT> Slot;
    unsigned regex_generation;  // pattern that regex_match answers for
    bool regex_match;
};

struct HASH_COLUMN {
    std::string key;
    int val;  // 0-based field number
};

// The last compiled key pattern, kept so a widget asking the same question
// every pass does not recompile it. Each item remembers its answer for the
// current generation: glibc's regexec allocates on every call.
struct HASH_REGEX {
    std::string pattern;
    bool compiled = false;
    unsigned generation = 0;  // bumped by every compile, so 0 never answers
    regex_t re = {};
};

// Item numbers by exact key, so a write finds its key without a scan and a
// store filled with many new keys costs n, not n squared. Looked up by the
// caller's text without building a string.
struct HASH_KEY_HASH {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};
using HASH_INDEX = std::unordered_map<std::string, size_t, HASH_KEY_HASH, std::equal_to<>>;

struct HASH {
    int sorted = 0;
    struct timeval timestamp = {};  // last write to any key
    std::vector<HASH_ITEM> Items;
    HASH_INDEX Exact;                  // every item, by its exact key
    std::vector<HASH_COLUMN> Columns;  // kept sorted by name, case ignored
    std::string delimiter;
    HASH_REGEX regex;
};

void hash_create(HASH *Hash);
void hash_set_delimiter(HASH *Hash, const char *delimiter);
void hash_set_column(HASH *Hash, int number, const char *column);     // null Hash ignored
void hash_put(HASH *Hash, const char *key, const char *value);        // one slot
void hash_put_delta(HASH *Hash, const char *key, const char *value);  // 64-slot ring
// Milliseconds since key (or, with a null key, any key) was written; -1 if
// the key is unknown. Never written: a very large age.
int hash_age(HASH *Hash, const char *key);
// Newest value, or the field that column names; null if the key is unknown.
// Belongs to the store; a field lives in a buffer the next call overwrites.
const char *hash_get(HASH *Hash, const char *key, const char *column);
// delay 0: the value as a number; delay > 0: its rate per second over at
// least delay ms (0 on a reset counter). 0 for an unknown key.
double hash_get_delta(HASH *Hash, const char *key, const char *column, int delay);
// Sum of hash_get_delta over every key matching the case-insensitive POSIX
// basic expression key; 0 (and an error message) if it does not compile.
double hash_get_regex(HASH *Hash, const char *key, const char *column, int delay);
void hash_destroy(HASH *Hash);
