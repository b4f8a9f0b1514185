#include "cfg_fixture.h"

#include <cstring>

namespace {

struct Stored {
    const char *section;
    const char *key;
    std::string value;
};

}  // namespace

using CfgRead = CfgTest;

TEST_F(CfgRead, WorkedExampleBuildsDottedPaths)
{
    ASSERT_EQ(load("Display 'Main'\n"
                   "Display Main {\n"
                   "  Driver 'HD44780'\n"
                   "}\n"
                   "Layout Top {\n"
                   "  Row1 {\n"
                   "    Col1 'Busy'\n"
                   "  }\n"
                   "  Layer 2 {\n"
                   "    Row1.Col1 'Idle'\n"
                   "  }\n"
                   "}\n"),
              0);
    const Stored expected[] = {
        {nullptr, "Display", "'Main'"},
        {"Display:Main", "Driver", "'HD44780'"},
        {"Layout:Top.Row1", "Col1", "'Busy'"},
        {"Layout:Top", "Row1.Col1", "'Busy'"},
        {"Layout:Top.Layer:2", "Row1.Col1", "'Idle'"},
        {"", "Layout:Top.Layer:2.Row1.Col1", "'Idle'"},
    };
    for (const auto &e : expected) EXPECT_EQ(raw(e.section, e.key), e.value) << e.key;
    EXPECT_EQ(list("Layout:Top"), "Layer:2.Row1.Col1|Row1.Col1");
    EXPECT_EQ(list("Display:Main"), "Driver");
    EXPECT_EQ(list("Nowhere"), "");
    EXPECT_EQ(std::string(cfg_source()), file);
    EXPECT_EQ(log.joined(), "");
}

// A section's key may hold dots: its closing brace ends all of it, not
// only what follows the last dot.
TEST_F(CfgRead, SectionWithADottedKeyClosesWhole)
{
    ASSERT_EQ(load("Row1.Extra {\n K 1\n}\nTop 2\nA.B.C x {\n}\n"), 0);
    EXPECT_EQ(raw("Row1.Extra", "K"), "1");
    EXPECT_EQ(raw(nullptr, "Top"), "2");
    EXPECT_EQ(log.joined(), "");
}

TEST_F(CfgRead, KeysAreCaseInsensitiveAndLaterLinesWin)
{
    ASSERT_EQ(load("Display 'a'\ndisplay 'b'\nWIDGET x {\nText 1\n}\n"), 0);
    EXPECT_EQ(raw(nullptr, "DISPLAY"), "'b'");
    EXPECT_EQ(raw("widget:X", "text"), "1");
    EXPECT_EQ(log.joined(), "cfg: Warning: key <display>: value <'a'> overwritten with <'b'>\n");
    EXPECT_EQ(log.lines().at(0).level, 2);
    // The stored spelling is the first one.
    EXPECT_EQ(list(""), "Display|WIDGET:x.Text");
}

TEST_F(CfgRead, CommentsQuotesAndBlanks)
{
    ASSERT_EQ(load("# a comment line\n"
                   "   # an indented one\n"
                   "\n"
                   "\t \n"
                   "Hash '#1'\n"
                   "Note 1 # note\n"
                   "Escaped a\\#b # real comment\n"
                   "Double \"a # b\"\n"
                   "Half \"ab\n"
                   "Lone \"\n"
                   "Tabbed\t\t'x'\t \n"
                   "Empty\n"
                   "Unterminated 'abc # not a comment\n"
                   "Spaces  a  b  \n"),
              0);
    const Stored expected[] = {
        {nullptr, "Hash", "'#1'"},    {nullptr, "Note", "1"},    {nullptr, "Escaped", "a\\#b"},
        {nullptr, "Double", "a # b"}, {nullptr, "Half", "\"ab"}, {nullptr, "Lone", "\""},
        {nullptr, "Tabbed", "'x'"},   {nullptr, "Empty", ""},    {nullptr, "Unterminated", "'abc # not a comment"},
        {nullptr, "Spaces", "a  b"},
    };
    for (const auto &e : expected) EXPECT_EQ(raw(e.section, e.key), e.value) << e.key;
    EXPECT_EQ(list(""), "Double|Empty|Escaped|Half|Hash|Lone|Note|Spaces|Tabbed|Unterminated");
}

TEST_F(CfgRead, CarriageReturns)
{
    ASSERT_EQ(load("A 1\r\n\r\nB 'x\ry'\r\nSec {\r\nC 2\r\n}\r\n"), 0);
    EXPECT_EQ(raw(nullptr, "A"), "1");
    EXPECT_EQ(raw(nullptr, "B"), "'x\ry'");
    EXPECT_EQ(raw("Sec", "C"), "2");
    // The blank CR LF line stored nothing.
    EXPECT_EQ(list(""), "A|B|Sec.C");
}

TEST_F(CfgRead, ClosingBraceTakesOnlyAComment)
{
    ASSERT_EQ(load("S {\nK 1\n} # done\nT 2\n"), 0);
    EXPECT_EQ(raw("S", "K"), "1");
    EXPECT_EQ(raw(nullptr, "T"), "2");
}

TEST_F(CfgRead, ErrorsNameFileLineAndCause)
{
    const struct {
        const char *text;
        int line;
        const char *error;
    } cases[] = {
        {"A 1\nS {\n} x\n", 3, "garbage after '}'"},
        {"S {\n} {\n", 2, "garbage after '}'"},
        {"1abc 5\n", 1, "key '1abc' is invalid"},
        {"-a 5\n", 1, "key '-a' is invalid"},
        {".a 5\n", 1, "key '.a' is invalid"},
        {"a:b 5\n", 1, "key 'a:b' is invalid"},
        {"A 1\nWidget -x {\n}\n", 2, "section '-x' is invalid"},
        {"Widget a:b {\n}\n", 1, "section 'a:b' is invalid"},
        {"Widget a$b {\n}\n", 1, "section 'a$b' is invalid"},
        {"A 1\n}\n", 2, "unmatched closing brace"},
        // The section that is never closed is named, where it was opened.
        {"S {\nK 1\n\n", 1, "unbalanced braces: section 'S' opened here is never closed"},
        {"S {\nT {\n}\n# end\n", 1, "unbalanced braces: section 'S' opened here is never closed"},
        {"S {\n}\nA 1\nT x {\nU {\nK 1\n", 5, "unbalanced braces: section 'T:x.U' opened here is never closed"},
    };
    for (const auto &c : cases) {
        log.clear();
        EXPECT_EQ(load(c.text), -1) << c.text;
        EXPECT_EQ(log.joined(), error(c.line, c.error) + "\n") << c.text;
        EXPECT_EQ(log.lines().at(0).level, 0);
        EXPECT_STREQ(cfg_source(), "") << c.text;
        cfg_exit();
    }
}

// A section opened again goes on as the same one, which is said with both
// places; the file is read all the same.
TEST_F(CfgRead, SecondSectionOfTheSameNameIsNamedWithBothPlaces)
{
    ASSERT_EQ(load("Widget CPU {\nA 1\nB 1\n}\nWidget Load {\n}\nwidget cpu {\nB 2\n}\n"), 0);
    EXPECT_EQ(log.joined(), "a second section 'widget:cpu', the first is at " + file +
                                ":1; the keys of both are merged, a later line winning (widget:cpu, " + file +
                                ":7)\ncfg: Warning: key <widget:cpu.B>: value <1> overwritten with <2>\n");
    EXPECT_EQ(log.lines().at(0).level, 0);
    EXPECT_EQ(raw("Widget:CPU", "A"), "1");
    EXPECT_EQ(raw("Widget:CPU", "B"), "2");
}

TEST_F(CfgRead, EntriesBeforeAnErrorStay)
{
    EXPECT_EQ(load("A 1\nS {\nB 2\n}\n}\nC 3\n"), -1);
    EXPECT_EQ(raw(nullptr, "A"), "1");
    EXPECT_EQ(raw("S", "B"), "2");
    EXPECT_EQ(raw(nullptr, "C"), "<absent>");
}

TEST_F(CfgRead, SectionNamesMayStartWithADigit)
{
    ASSERT_EQ(load("Layer 2 {\nX 1\n}\nWidget 7seg {\nY 2\n}\n"), 0);
    EXPECT_EQ(raw("Layer:2", "X"), "1");
    EXPECT_EQ(raw("Widget:7seg", "Y"), "2");
}

TEST_F(CfgRead, SectionBufferOverflow)
{
    // Path, separators and new section fill the 256 bytes exactly; one more
    // character does not fit.
    std::string a(120, 'a'), b(120, 'b');
    std::string deep = a + " {\n" + b + " {\n" + std::string(12, 'c') + " {\nK 1\n}\n}\n}\n";
    ASSERT_EQ(load(deep), 0);
    EXPECT_EQ(raw((a + "." + b + "." + std::string(12, 'c')).c_str(), "K"), "1");
    cfg_exit();
    log.clear();
    EXPECT_EQ(load(a + " {\n" + b + " {\n" + std::string(13, 'c') + " {\n"), -1);
    EXPECT_EQ(log.joined(), error(3, "section buffer overflow") + "\n");
    cfg_exit();
    log.clear();
    EXPECT_EQ(load(a + " {\n" + b + " {\nc " + std::string(12, 'n') + " {\n"), -1);
    EXPECT_EQ(log.joined(), error(3, "section buffer overflow") + "\n");
}

TEST_F(CfgRead, EscapesInsideSingleQuotes)
{
    ASSERT_EQ(load("Octal 'a\\101b'\n"
                   "Short 'x\\7y'\n"
                   "High 'x\\377y'\n"
                   "Quote 'it\\'s'\n"
                   "Slash 'a\\\\b'\n"
                   "Other 'a\\qb'\n"
                   "Outside a\\101b\n"
                   "Digits 'a\\1017'\n"),
              0);
    const Stored expected[] = {
        {nullptr, "Octal", "'aAb'"},     {nullptr, "Short", "'x\ay'"}, {nullptr, "High", "'x\xffy'"},
        {nullptr, "Quote", "'it's'"},    {nullptr, "Slash", "'a\\b'"}, {nullptr, "Other", "'aqb'"},
        {nullptr, "Outside", "a\\101b"}, {nullptr, "Digits", "'aA7'"},
    };
    for (const auto &e : expected) EXPECT_EQ(raw(e.section, e.key), e.value) << e.key;
    EXPECT_EQ(log.joined(), "");
}

TEST_F(CfgRead, IllegalOctalEscapesAreWarnedAndDropped)
{
    ASSERT_EQ(load("Zero 'a\\0b'\nBig 'a\\400b'\n"), 0);
    EXPECT_EQ(raw(nullptr, "Zero"), "'ab'");
    EXPECT_EQ(raw(nullptr, "Big"), "'a00b'");
    EXPECT_EQ(log.joined(),
              "WARNING: illegal '\\' in <'a\\0b'>\n"
              "WARNING: illegal '\\' in <'a\\400b'>\n");
    EXPECT_EQ(log.lines().at(0).level, 0);
}

TEST_F(CfgRead, LongLinesAreReadIn255CharacterPieces)
{
    // 5 + 295 characters: the first piece holds 250 of the value, the rest
    // becomes a line of its own, a key without a value.
    std::string value(295, 'x');
    ASSERT_EQ(load("Key1 " + value + "\nKey2 2\n"), 0);
    EXPECT_EQ(raw(nullptr, "Key1"), std::string(250, 'x'));
    EXPECT_EQ(raw(nullptr, std::string(45, 'x').c_str()), "");
    EXPECT_EQ(raw(nullptr, "Key2"), "2");
}

TEST_F(CfgRead, TenThousandCharacterLineCountsItsPieces)
{
    // 10006 characters and the newline are 40 pieces; the next line is 41.
    std::string line = "Text " + std::string(10000, 'x') + "\n";
    EXPECT_EQ(load(line + "Bad$ 1\n"), -1);
    EXPECT_TRUE(log.contains(error(41, "key 'Bad$' is invalid"))) << log.joined();
    EXPECT_EQ(raw(nullptr, "Text"), std::string(250, 'x'));
    EXPECT_EQ(raw(nullptr, std::string(255, 'x').c_str()), "");
}

TEST_F(CfgRead, UnterminatedQuoteOverAVeryLongLine)
{
    // The quote runs to the end of each piece; the pieces after the first
    // turn into keys, and the one holding the closing quote is no valid key.
    std::string line = "Text '" + std::string(10000, 'a') + "'\n";
    EXPECT_EQ(load(line), -1);
    EXPECT_EQ(raw(nullptr, "Text"), "'" + std::string(249, 'a'));
    EXPECT_TRUE(log.contains(error(40, "key '" + std::string(61, 'a') + "'' is invalid"))) << log.joined();
}

TEST_F(CfgRead, BinaryBytesDoNotBreakReading)
{
    std::string text = "Bytes 'a\x01\x7f\xfe\xff z'\n";
    text += std::string("Nul abc\0def\n", 12);
    text += "After 1\n";
    ASSERT_EQ(load(text), 0);
    EXPECT_EQ(raw(nullptr, "Bytes"), "'a\x01\x7f\xfe\xff z'");
    EXPECT_EQ(raw(nullptr, "Nul"), "abc");
    EXPECT_EQ(raw(nullptr, "After"), "1");
    cfg_exit();
    log.clear();
    EXPECT_EQ(load("K\xe9y 1\n"), -1);
    EXPECT_EQ(log.joined(), error(1, "key 'K\xe9y' is invalid") + "\n");
}

TEST_F(CfgRead, RawTextStaysValidWhenKeysAreAdded)
{
    ASSERT_EQ(load("M 'short'\n"), 0);
    const char *text = cfg_get_raw(nullptr, "M", nullptr);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(cfg_cmd(("A" + std::to_string(i) + "=1").c_str()), 0);
    EXPECT_STREQ(text, "'short'");
}

TEST_F(CfgRead, ExitEmptiesTheStore)
{
    ASSERT_EQ(load("A 1\n"), 0);
    EXPECT_EQ(cfg_exit(), 0);
    EXPECT_STREQ(cfg_source(), "");
    EXPECT_STREQ(cfg_get_raw(nullptr, "A", "dflt"), "dflt");
    EXPECT_EQ(list(""), "");
}
