// Inputs the fuzz targets found to break the expression plugins, kept so
// they stay fixed.
#include "expr_fixture.h"

#include "expr/plugin.h"

namespace {

using FuzzRegression = ExprTest;

// A value that reads its own key through cfg() recursed until the stack ran
// out, and one that reads it twice took minutes; a chain of keys that ends
// stays readable.
TEST_F(FuzzRegression, CfgOfAKeyThatReadsItselfStopsWithAMessage)
{
    ASSERT_EQ(configure("x cfg('x')\n"
                        "ping cfg('pong')\n"
                        "pong cfg('ping')\n"
                        "a cfg('b') . 'a'\n"
                        "b cfg('c') . 'b'\n"
                        "c 'c'\n"
                        "twice cfg('twice') . cfg('twice')\n"),
              0);
    plugin_init_cfg();
    // The message names the key whose value was being read when it gave up.
    const struct {
        const char *expression;
        const char *text;
        std::string message;
    } cases[] = {
        {"cfg('x')", "", "cfg: more than 16 nested cfg() calls at key 'x', giving up (x, " + file + ":1)"},
        {"cfg('ping')", "", "cfg: more than 16 nested cfg() calls at key 'ping', giving up (pong, " + file + ":3)"},
        {"cfg('a')", "cba", ""},
        // Once too deep, the whole read gives up: not 2^16 reads, each with its message.
        {"cfg('twice')", "", "cfg: more than 16 nested cfg() calls at key 'twice', giving up (twice, " + file + ":7)"},
        {"cfg('x')", "", "cfg: more than 16 nested cfg() calls at key 'x', giving up (x, " + file + ":1)"},
    };
    for (const auto &c : cases) {
        capture.clear();
        EXPECT_EQ(text(c.expression), c.text) << c.expression;
        EXPECT_EQ(messages(), c.message.empty() ? Messages{} : Messages{c.message}) << c.expression;
    }
}

}  // namespace
