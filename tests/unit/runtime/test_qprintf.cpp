#include <gtest/gtest.h>

#include <string>

#include "runtime/qprintf.h"

namespace {

struct QprintfCase {
    const char *name;
    std::string expected;
    int written;
    std::string got;
    int result;
};

template <typename... Args>
QprintfCase run(const char *name, size_t size, const char *expected, const char *format, Args... args)
{
    char buffer[64];
    memset(buffer, 'Z', sizeof(buffer));
    int n = qprintf(buffer, size, format, args...);
    EXPECT_EQ(buffer[size - 1 < size_t(n) ? size - 1 : n], '\0') << name;
    // Nothing past the buffer the caller named is touched.
    for (size_t i = size; i < sizeof(buffer); ++i) EXPECT_EQ(buffer[i], 'Z') << name << " byte " << i;
    return {name, expected, int(strlen(expected)), buffer, n};
}

void check(const QprintfCase &c)
{
    EXPECT_EQ(c.got, c.expected) << c.name;
    EXPECT_EQ(c.result, c.written) << c.name;
}

}  // namespace

TEST(Qprintf, Conversions)
{
    const QprintfCase cases[] = {
        run("plain", 32, "Display:Main", "Display:%s", "Main"),
        run("decimal", 32, "Row12", "Row%d", 12),
        run("negative", 32, "-42", "%d", -42),
        run("zero-filled negative", 32, "-0042", "%05d", -42),
        run("blank-padded negative", 32, "  -42", "%5d", -42),
        run("blank-padded", 32, "   7", "%4d", 7),
        run("zero-filled hex", 32, "0a", "%02x", 10u),
        run("hex of zero", 32, "0", "%x", 0u),
        run("hex", 32, "deadbeef", "%x", 0xdeadbeefu),
        run("unsigned", 32, "4294967295", "%u", 4294967295u),
        run("int minimum", 32, "-2147483648", "%d", -2147483647 - 1),
        run("width cut at eleven", 32, "00000000042", "%020d", 42),
        run("blank width cut at eleven", 32, "         42", "%20d", 42),
        run("width on string ignored", 32, "ab", "%10s", "ab"),
        run("zero flag on string ignored", 32, "ab", "%05s", "ab"),
        run("several", 32, "Layout:L.Row2.Col10", "Layout:%s.Row%d.Col%d", "L", 2, 10),
    };
    for (const auto &c : cases) check(c);
}

TEST(Qprintf, UnknownConversionsStayLiteral)
{
    const QprintfCase cases[] = {
        run("doubled percent", 32, "100%%", "100%%"),
        run("doubled percent then d", 32, "%%d", "%%d"),
        run("length modifier", 32, "%ld", "%ld", 5L),
        run("char", 32, "%c!", "%c!", 'x'),
        run("flag and width dropped", 32, "%c", "%05c", 'x'),
        run("trailing percent", 32, "a%", "a%"),
        // No argument is consumed by the unknown one, so %d still gets 7.
        run("argument kept", 32, "%l 7", "%l %d", 7),
    };
    for (const auto &c : cases) check(c);
}

TEST(Qprintf, NeverWritesPastTheBuffer)
{
    const QprintfCase cases[] = {
        run("string cut", 8, "abc.XXX", "%s.%s", "abc", "XXXXXX"),
        run("number cut", 6, "Row12", "Row%d", 12345),
        run("number cut mid-digit", 5, "-123", "%d", -12345),
        run("padding cut", 4, "   ", "%8d", 1),
        run("literal cut", 4, "abc", "abcdef"),
        run("size one", 1, "", "%s", "abc"),
        run("exact fit", 4, "abc", "%s", "abc"),
    };
    for (const auto &c : cases) check(c);
}
