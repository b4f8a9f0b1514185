#include "expr_fixture.h"

#include "base/message.h"
#include "expr/plugin.h"

namespace {

void times_ten(RESULT *result, RESULT *arg)
{
    double value = R2N(arg) * 10;
    SetResult(&result, RESULT_NUMBER, &value);
}

class ParserTest : public ExprTest {
protected:
    void SetUp() override
    {
        plugin_init_math();
        plugin_init_test();
        AddFunction("f", 1, times_ten);
    }
    void TearDown() override
    {
        plugin_exit_test();
        ExprTest::TearDown();
    }
};

struct Case {
    const char *expression;
    int compiled;
    const char *text;  // value's text when it compiled
    Messages messages;
};

void check(const Case &c, const Outcome &outcome, const Messages &messages)
{
    EXPECT_EQ(outcome.compiled, c.compiled) << c.expression;
    if (c.compiled == 0) {
        EXPECT_EQ(outcome.text, c.text) << c.expression;
    }
    EXPECT_EQ(messages, c.messages) << c.expression;
}

TEST_F(ParserTest, PrecedenceAndAssociativity)
{
    const Case cases[] = {
        {"1 + 2 * 3", 0, "7", {}}, {"(1 + 2) * 3", 0, "9", {}},
        {"2^3^2", 0, "64", {}},    {"-2^2", 0, "4", {}},
        {"+2 - -3", 0, "5", {}},   {"1 < 2 == 1", 0, "1", {}},
        {"1 | 0 & 0", 0, "1", {}}, {"2 + 3 . 4", 0, "54", {}},
        {"1 ; 2 ; 3", 0, "3", {}}, {"1.5 * .5", 0, "0.75", {}},
        {"1. + 1", 0, "2", {}},    {"f (1)", 0, "10", {}},
        {"'a' . 2", 0, "a2", {}},  {"'x' . ''", 0, "x", {}},
        {"'abc", 0, "abc", {}},    {"p ? q : (r ? s : t)", 0, "", {}},
        {"\t1\t+ 1 ", 0, "2", {}},
    };
    for (const Case &c : cases) {
        capture.clear();
        Outcome outcome = run(c.expression);
        check(c, outcome, messages());
    }
}

TEST_F(ParserTest, AssignmentOnlyAfterANameAndNotChainable)
{
    EXPECT_EQ(text("x = 1"), "1");
    EXPECT_EQ(text("x"), "1");
    EXPECT_EQ(text("x=2"), "2");
    EXPECT_EQ(text("x == 2"), "1");
    EXPECT_EQ(text("a = 1; 2"), "2");
    EXPECT_EQ(text("a"), "1");
    EXPECT_EQ(text("x = 2; x * 3"), "6");
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(run("a = b = 1").compiled, -1);
    EXPECT_EQ(messages(), Messages{"Evaluator: syntax error in <a = b = 1>: garbage <=>"});
}

TEST_F(ParserTest, ErrorsAreReportedAndRepaired)
{
    const Case cases[] = {
        {"1 = 2", -1, "", {"Evaluator: syntax error in <1 = 2>: garbage <=>"}},
        {"a ? b : c ? d : e", -1, "", {"Evaluator: syntax error in <a ? b : c ? d : e>: garbage <?>"}},
        {"'a'.2", -1, "", {"Evaluator: syntax error in <'a'.2>: garbage <.2>"}},
        {"a::b::c", -1, "", {"Evaluator: syntax error in <a::b::c>: garbage <:>"}},
        {"eq = 1",
         -1,
         "",
         {"Evaluator: syntax error in <eq = 1>: <eq>: 'eq' at column 1 stands where an operand belongs",
          "Evaluator: syntax error in <eq = 1>: garbage <=>"}},
        {"'it''s'", -1, "", {"Evaluator: syntax error in <'it''s'>: garbage <s>"}},
        {"1 # 2", 0, "1", {"Evaluator: parse error in <1 # 2>: garbage <# 2>"}},
        {"#1", -1, "", {"Evaluator: parse error in <#1>: garbage <#1>"}},
        // Reading stays stuck on the unreadable character: every read reports it.
        {"1 + #",
         0,
         "1",
         {"Evaluator: parse error in <1 + #>: garbage <#>",
          "Evaluator: syntax error in <1 + #>: <>: nothing follows '+' at column 3",
          "Evaluator: parse error in <1 + #>: garbage <#>"}},
        {"1 +", 0, "1", {"Evaluator: syntax error in <1 +>: <>: nothing follows '+' at column 3"}},
        {"2 * (3 -",
         0,
         "6",
         {"Evaluator: syntax error in <2 * (3 ->: <>: nothing follows '-' at column 8",
          "Evaluator: unbalanced parentheses in <2 * (3 ->: ')' expected at the end"}},
        {"--1",
         -1,
         "",
         {"Evaluator: syntax error in <--1>: <->: '-' at column 2 stands where an operand belongs",
          "Evaluator: syntax error in <--1>: garbage <1>"}},
        {"*2",
         -1,
         "",
         {"Evaluator: syntax error in <*2>: <*>: '*' at column 1 stands where an operand belongs",
          "Evaluator: syntax error in <*2>: garbage <2>"}},
        {"(1 + 2", 0, "3", {"Evaluator: unbalanced parentheses in <(1 + 2>: ')' expected at the end"}},
        {"1 ? 2", 0, "2", {"Evaluator: syntax error in <1 ? 2>: expecting ':' got ''"}},
        {"0 ? 2 ; 3", 0, "3", {"Evaluator: syntax error in <0 ? 2 ; 3>: expecting ':' got ';'"}},
        {"nosuch(1, x = 5) . 'z'", 0, "z", {"Evaluator: unknown function 'nosuch' in <nosuch(1, x = 5) . 'z'>"}},
        {"max(1,,3)",
         0,
         "1",
         {"Evaluator: empty argument in <max(1,,3)>", "Evaluator: wrong number of arguments in <max(1,,3)>"}},
        {"max(4, 2", 0, "4", {"Evaluator: missing closing brace in <max(4, 2>: ',' or ')' expected at the end"}},
        // Said once, although neither call is closed.
        {"max(min(4, 2",
         0,
         "2",
         {"Evaluator: missing closing brace in <max(min(4, 2>: ',' or ')' expected at the end",
          "Evaluator: wrong number of arguments in <max(min(4, 2>"}},
        // The string takes the rest of the text, ")" included: the quote is the mistake.
        {"max('4, 2)",
         0,
         "4",
         {"Evaluator: missing closing brace in <max('4, 2)>: the quote at column 5 is never closed",
          "Evaluator: wrong number of arguments in <max('4, 2)>"}},
        {"(1 + 'a)",
         0,
         "1",
         {"Evaluator: unbalanced parentheses in <(1 + 'a)>: the quote at column 6 is never closed"}},
        {"max(1 2)",
         -1,
         "",
         {"Evaluator: missing closing brace in <max(1 2)>: ',' or ')' expected at column 7, before '2'",
          "Evaluator: wrong number of arguments in <max(1 2)>", "Evaluator: syntax error in <max(1 2)>: garbage <)>"}},
        {"1 ''", -1, "", {"Evaluator: syntax error in <1 ''>: garbage <>"}},
        {"min(1)", 0, "0", {"Evaluator: wrong number of arguments in <min(1)>"}},
        {"max()", 0, "0", {"Evaluator: wrong number of arguments in <max()>"}},
        {"f(1,)", 0, "10", {}},
        {"f(,)", 0, "0", {"Evaluator: empty argument in <f(,)>"}},
        {"max(1, 2, 3)", 0, "2", {"Evaluator: wrong number of arguments in <max(1, 2, 3)>"}},
    };
    for (const Case &c : cases) {
        capture.clear();
        Outcome outcome = run(c.expression);
        check(c, outcome, messages());
    }
    // The arguments of an unknown function are parsed but never evaluated.
    EXPECT_EQ(text("x"), "");
}

TEST_F(ParserTest, EmptyFirstTokenFailsSilently)
{
    for (const char *expression : {"", "   ", "\t", "'' . 'x'", "''"}) {
        EXPECT_EQ(run(expression).compiled, -1) << '"' << expression << '"';
    }
    void *tree = reinterpret_cast<void *>(1);
    EXPECT_EQ(Compile(nullptr, &tree), -1);
    EXPECT_EQ(tree, nullptr);
    EXPECT_TRUE(messages().empty());
}

TEST_F(ParserTest, NamesBindToFunctionsOnlyBeforeAParenthesis)
{
    EXPECT_EQ(text("f"), "");  // a variable, although a function f exists
    EXPECT_EQ(text("f = 3; f(f)"), "30");
    EXPECT_EQ(run("test::bar(1, 2, 3, 4)").compiled, 0);
    EXPECT_EQ(text("Pi"), "3.14159");
    EXPECT_EQ(text("pi"), "");  // names are case-sensitive
    EXPECT_EQ(text("_a1 = 2; _a1 * 2"), "4");
    EXPECT_TRUE(messages().empty());
}

TEST_F(ParserTest, UnknownVariableIsCreatedEmptyAndSharedBetweenTrees)
{
    void *reader = nullptr;
    ASSERT_EQ(Compile("foo . '!'", &reader), 0);
    ASSERT_NE(FindVariable("foo"), nullptr);
    RESULT result{};
    Eval(reader, &result);
    EXPECT_STREQ(R2S(&result), "!");
    EXPECT_EQ(text("foo = 'set'"), "set");
    Eval(reader, &result);
    EXPECT_STREQ(R2S(&result), "set!");
    DelResult(&result);
    DelTree(reader);
}

// What the check says of names that are read and never set: each once per
// key, at the place it was read from; an assignment anywhere, a variable a
// plugin sets (Pi) or one set after the reading are no mistake.
TEST_F(ParserTest, TheCheckNamesVariablesThatNothingSets)
{
    expr_note_reads(true);
    message_set_place("Widget:A.expression", "f.conf:3");
    void *a = nullptr;
    ASSERT_EQ(Compile("f(width) . later . Pi . given . width", &a), 0);
    message_set_place("Widget:B.expression", "f.conf:9");
    void *b = nullptr;
    ASSERT_EQ(Compile("later = 2; width", &b), 0);
    message_set_place(nullptr, nullptr);
    SetVariableNumeric("given", 1);
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(expr_report_unset(), 2);
    EXPECT_EQ(messages(),
              Messages({"Evaluator: unknown variable 'width' in <f(width) . later . Pi . given . width>: "
                        "nothing sets it; a text is written in quotes, such as 'width' "
                        "(Widget:A.expression, f.conf:3)",
                        "Evaluator: unknown variable 'width' in <later = 2; width>: nothing sets it; a text "
                        "is written in quotes, such as 'width' (Widget:B.expression, f.conf:9)"}));
    // Noting ended with the report: a later reading is no longer noted.
    capture.clear();
    void *c = nullptr;
    ASSERT_EQ(Compile("other", &c), 0);
    EXPECT_EQ(expr_report_unset(), 0);
    EXPECT_TRUE(messages().empty());
    DelTree(a);
    DelTree(b);
    DelTree(c);
}

}  // namespace
