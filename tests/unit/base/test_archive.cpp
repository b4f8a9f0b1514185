#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/archive.h"

namespace {

enum SHADE { PALE, DARK };

struct LEAF {
    std::u32string text;
    SHADE shade = PALE;
    bool lit = false;
    bool operator==(const LEAF &) const = default;
};

void visit(ARCHIVE &a, LEAF &l)
{
    a(l.text, l.shade, l.lit);
}

struct TREE {
    int64_t id = 0;
    std::string name;
    char tag[8] = "";
    std::vector<LEAF> leaves;
    std::vector<std::pair<int, std::string>> names;
    std::vector<std::unique_ptr<LEAF>> owned;
};

void visit(ARCHIVE &a, TREE &t)
{
    a(t.id, t.name, t.tag, t.leaves, t.names, t.owned);
}

TREE sample(void)
{
    TREE t;
    t.id = -1234567890123;
    t.name = std::string("with\0nul and \xff bytes", 20);
    std::copy_n("seven!", 7, t.tag);
    t.leaves = {{U"Größe ♥", DARK, true}, {U"", PALE, false}};
    t.names = {{3, "three"}, {-1, ""}};
    t.owned.push_back(std::make_unique<LEAF>(LEAF{U"owned", DARK, false}));
    return t;
}

std::string saved(TREE t)
{
    std::string record;
    ARCHIVE a(&record);
    a(t);
    return record;
}

void expect_same(const TREE &a, const TREE &b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.name, b.name);
    EXPECT_STREQ(a.tag, b.tag);
    EXPECT_EQ(a.leaves, b.leaves);
    EXPECT_EQ(a.names, b.names);
    ASSERT_EQ(a.owned.size(), b.owned.size());
    for (size_t i = 0; i < a.owned.size(); i++) EXPECT_EQ(*a.owned[i], *b.owned[i]);
}

}  // namespace

TEST(Archive, WhatIsWrittenIsReadBackAndNothingIsLeft)
{
    const std::string record = saved(sample());
    TREE back;
    back.leaves.push_back(LEAF{U"stale", DARK, true});  // replaced, not added to
    ARCHIVE a{std::string_view(record)};
    a(back);
    ASSERT_TRUE(a.ok());
    expect_same(back, sample());
    EXPECT_TRUE(a.rest().empty());
}

// A record cut anywhere reads as failed, and what was read before the cut
// stays whole: no count runs past the end.
TEST(Archive, ARecordCutShortFails)
{
    const std::string record = saved(sample());
    for (size_t length = 0; length < record.size(); length++) {
        TREE back;
        ARCHIVE a{std::string_view(record.data(), length)};
        a(back);
        EXPECT_FALSE(a.ok()) << "cut at " << length;
    }
}

// A count beyond what the record holds is damage, not a request for memory.
TEST(Archive, AnImpossibleCountIsRefusedBeforeAnythingIsAllocated)
{
    std::string record(8, '\xff');  // the count of the first list
    record += std::string(16, 'x');
    std::vector<std::string> list;
    ARCHIVE a{std::string_view(record)};
    a(list);
    EXPECT_FALSE(a.ok());
    EXPECT_TRUE(list.empty());
    std::u32string text;
    ARCHIVE b{std::string_view(record)};
    b(text);
    EXPECT_FALSE(b.ok());
    EXPECT_TRUE(text.empty());
}
