#include "runtime/hash.h"

#include "support/capture.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

class HashTest : public ::testing::Test {
protected:
    void SetUp() override { hash_create(&hash); }
    void TearDown() override { hash_destroy(&hash); }

    // Writes each value one second after the previous one.
    void put_series(const char *key, std::initializer_list<const char *> values)
    {
        for (const char *v : values) {
            hash_put_delta(&hash, key, v);
            FakeClock::advance_ms(1000);
        }
    }

    FakeClock clock;
    HASH hash;
};

TEST_F(HashTest, RatesPickTheOldSampleByDelay)
{
    put_series("c", {"10", "20", "40"});
    EXPECT_DOUBLE_EQ(hash_get_delta(&hash, "c", nullptr, 0), 40);
    EXPECT_DOUBLE_EQ(hash_get_delta(&hash, "c", nullptr, 1500), 15);
    EXPECT_DOUBLE_EQ(hash_get_delta(&hash, "c", nullptr, 500), 20);
    // Longer than the history: the oldest sample is used.
    EXPECT_DOUBLE_EQ(hash_get_delta(&hash, "c", nullptr, 60000), 15);
}

TEST_F(HashTest, RateEdgeCasesGiveZero)
{
    hash_put_delta(&hash, "once", "100");
    EXPECT_EQ(hash_get_delta(&hash, "once", nullptr, 1000), 0);

    put_series("reset", {"100", "5"});
    EXPECT_EQ(hash_get_delta(&hash, "reset", nullptr, 500), 0);

    hash_put(&hash, "plain", "7");
    EXPECT_EQ(hash_get_delta(&hash, "plain", nullptr, 1000), 0);
    EXPECT_EQ(hash_get_delta(&hash, "plain", nullptr, 0), 7);

    EXPECT_EQ(hash_get_delta(&hash, "missing", nullptr, 0), 0);
    EXPECT_EQ(hash_get(&hash, "missing", nullptr), nullptr);
    EXPECT_EQ(hash_age(&hash, "missing"), -1);
}

TEST_F(HashTest, RingKeepsSixtyFourSamples)
{
    for (int i = 0; i < 100; i++) {
        hash_put_delta(&hash, "k", std::to_string(i * 10).c_str());
        FakeClock::advance_ms(1000);
    }
    // Newest 990 at t, the oldest kept is 360 at t - 63 s.
    EXPECT_DOUBLE_EQ(hash_get_delta(&hash, "k", nullptr, 1000000), (990.0 - 360.0) / 63.0);
}

TEST_F(HashTest, FieldsFollowDelimiters)
{
    hash_put(&hash, "if", "  eth0  12 34");
    hash_set_column(&hash, 0, "name");
    hash_set_column(&hash, 2, "second");
    hash_set_column(&hash, 3, "beyond");
    EXPECT_STREQ(hash_get(&hash, "if", "NAME"), "eth0");
    EXPECT_STREQ(hash_get(&hash, "if", "second"), "34");
    EXPECT_STREQ(hash_get(&hash, "if", "beyond"), "");
    EXPECT_STREQ(hash_get(&hash, "if", "unknown"), "  eth0  12 34");
    EXPECT_STREQ(hash_get(&hash, "if", nullptr), "  eth0  12 34");

    hash_put(&hash, "trail", "a b ");
    hash_set_column(&hash, 2, "third");
    EXPECT_STREQ(hash_get(&hash, "trail", "third"), "");

    hash_set_delimiter(&hash, ":");
    hash_put(&hash, "colon", "x:y:z");
    EXPECT_STREQ(hash_get(&hash, "colon", "second"), "z");
}

TEST_F(HashTest, LongFieldIsCutTo255)
{
    std::string value(300, 'x');
    hash_put(&hash, "long", value.c_str());
    hash_set_column(&hash, 0, "all");
    EXPECT_EQ(std::string(hash_get(&hash, "long", "all")), std::string(255, 'x'));
    EXPECT_EQ(std::string(hash_get(&hash, "long", nullptr)), value);
}

TEST_F(HashTest, ReadsIgnoreCaseWritesDoNot)
{
    hash_put(&hash, "Key", "upper");
    hash_put(&hash, "key", "lower");  // unsorted: a distinct item
    const char *found = hash_get(&hash, "KEY", nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(std::string(found) == "upper" || std::string(found) == "lower");
    EXPECT_EQ(hash.Items.size(), 2u);
}

// The look-up rules written out as a scan: unsorted, writes compare exactly;
// a read sorts without regard to case, and a sorted store is bisected
// without regard to case, by writes too.
struct ScanModel {
    std::vector<std::pair<std::string, std::string>> items;
    bool sorted = false;

    std::pair<std::string, std::string> *find(const std::string &key, bool sort)
    {
        auto less = [](const auto &a, const auto &b) { return strcasecmp(a.first.c_str(), b.first.c_str()) < 0; };
        if (sort && !sorted) {
            std::sort(items.begin(), items.end(), less);
            sorted = true;
        }
        if (sorted) {
            auto it = std::lower_bound(items.begin(), items.end(), std::make_pair(key, std::string()), less);
            if (it != items.end() && strcasecmp(it->first.c_str(), key.c_str()) == 0) return &*it;
        }
        for (auto &item : items)
            if (item.first == key) return &item;
        return nullptr;
    }
    void put(const std::string &key, const std::string &value)
    {
        if (auto *item = find(key, false)) {
            item->second = value;
            return;
        }
        items.emplace_back(key, value);
        sorted = false;
    }
};

TEST_F(HashTest, ManyKeysFollowTheScanRulesExactly)
{
    std::mt19937 random(18);
    const char *spellings[] = {"eth", "Eth", "ETH", "eTh"};
    ScanModel model;
    for (int step = 0; step < 3000; step++) {
        std::string key = std::string(spellings[random() % 4]) + std::to_string(random() % 150);
        std::string value = std::to_string(step);
        if (random() % 4 != 0) {
            hash_put(&hash, key.c_str(), value.c_str());
            model.put(key, value);
        } else {
            const char *got = hash_get(&hash, key.c_str(), nullptr);
            auto *want = model.find(key, true);
            ASSERT_EQ(got != nullptr, want != nullptr) << step << " " << key;
            if (want) {
                ASSERT_EQ(got, want->second) << step << " " << key;
            }
        }
        ASSERT_EQ(hash.Items.size(), model.items.size()) << step;
    }
    for (size_t i = 0; i < model.items.size(); i++) {
        EXPECT_EQ(hash.Items[i].key, model.items[i].first) << i;
        EXPECT_EQ(hash.Items[i].Slot[0].value, model.items[i].second) << i;
    }
}

TEST_F(HashTest, ValuesReuseTheirBuffer)
{
    hash_put(&hash, "k", "short");
    hash_put(&hash, "k", "sixteen chars...");  // longer than a slot holds in place
    const char *buffer = hash.Items[0].Slot[0].value.c_str();
    hash_put(&hash, "k", "tiny");
    EXPECT_STREQ(hash_get(&hash, "k", nullptr), "tiny");
    EXPECT_EQ(hash.Items[0].Slot[0].value.c_str(), buffer);
}

TEST_F(HashTest, PlainKeyGrowsIntoHistory)
{
    hash_put(&hash, "k", "10");
    FakeClock::advance_ms(1000);
    hash_put_delta(&hash, "k", "30");
    EXPECT_EQ(hash.Items[0].nSlot, 64);
    EXPECT_DOUBLE_EQ(hash_get_delta(&hash, "k", nullptr, 500), 20);
}

TEST_F(HashTest, AgeOfKeysAndStore)
{
    EXPECT_GE(hash_age(&hash, nullptr), 1000000);  // never written
    hash_put(&hash, "a", "1");
    FakeClock::advance_ms(250);
    hash_put(&hash, "b", "1");
    FakeClock::advance_ms(20);
    EXPECT_EQ(hash_age(&hash, "a"), 270);
    EXPECT_EQ(hash_age(&hash, "B"), 20);
    EXPECT_EQ(hash_age(&hash, nullptr), 20);
}

TEST_F(HashTest, RegexSumsMatchingKeys)
{
    for (const char *key : {"sda", "SDB", "sda1"}) hash_put_delta(&hash, key, "100");
    FakeClock::advance_ms(1000);
    hash_put_delta(&hash, "sda", "110");
    hash_put_delta(&hash, "SDB", "120");
    hash_put_delta(&hash, "sda1", "1100");
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "^sd[a-z]$", nullptr, 500), 30);
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "sda", nullptr, 500), 1010);
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "^sd[a-z]$", nullptr, 0), 230);
    // Basic, not extended: "+" is an ordinary character.
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "sd+", nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "nomatch", nullptr, 0), 0);
}

// Matches are remembered per key and pattern: a key written after the
// pattern was compiled, and a pattern that comes back, are asked afresh.
TEST_F(HashTest, RegexAnswersFollowNewKeysAndPatterns)
{
    hash_put(&hash, "eth0", "1");
    hash_put(&hash, "lo", "2");
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "^eth", nullptr, 0), 1);
    hash_put(&hash, "eth1", "4");
    hash_put(&hash, "a0", "8");  // sorts before the others at the next read
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "^eth", nullptr, 0), 5);
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "0$", nullptr, 0), 9);
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "^eth", nullptr, 0), 5);
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "a[", nullptr, 0), 0);
    EXPECT_DOUBLE_EQ(hash_get_regex(&hash, "^eth", nullptr, 0), 5);
}

TEST_F(HashTest, BadRegexIsReported)
{
    MessageCapture capture;
    hash_put(&hash, "k", "1");
    EXPECT_EQ(hash_get_regex(&hash, "a[", nullptr, 0), 0);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, 0);
    EXPECT_EQ(capture.lines()[0].text.rfind("error in regular expression: ", 0), 0u);
    EXPECT_LE(capture.lines()[0].text.size(), std::string("error in regular expression: ").size() + 32);
    // A good pattern afterwards still works.
    EXPECT_EQ(hash_get_regex(&hash, "k", nullptr, 0), 1);
}

TEST_F(HashTest, DestroyEmptiesTheStore)
{
    hash_put(&hash, "k", "1");
    hash_set_column(&hash, 0, "c");
    hash_destroy(&hash);
    EXPECT_TRUE(hash.Items.empty());
    EXPECT_TRUE(hash.Columns.empty());
    EXPECT_EQ(hash.sorted, 0);
    EXPECT_EQ(hash_get(&hash, "k", nullptr), nullptr);
}

}  // namespace
