#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/shell.h"
#include "expr/symbols.h"
#include "support/capture.h"

namespace {

// A value that carries both forms, as a cached conversion leaves it.
void both(RESULT *result)
{
    double n = 42;
    SetResult(&result, RESULT_NUMBER, &n);
    R2S(result);
}

void nothing(RESULT *) {}

class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddFunction("both", 0, both);
        AddFunction("nothing", 0, nothing);
    }
    void TearDown() override { DeleteFunctions(); }

    // Feeds input to the shell and returns all it printed.
    static std::string run(const std::string &input)
    {
        FILE *in = fmemopen(const_cast<char *>(input.data()), input.size(), "r");
        char *buffer = nullptr;
        size_t size = 0;
        FILE *out = open_memstream(&buffer, &size);
        EXPECT_EQ(interactive_mode(in, out), 0);
        fclose(in);
        fclose(out);
        std::string text(buffer, size);
        free(buffer);
        return text;
    }

    MessageCapture log;
};

}  // namespace

TEST_F(Shell, PrintsEachResultByItsType)
{
    EXPECT_EQ(run("1+2\n'abc'\nboth()\nnothing()\n2/4\n"),
              "\neval> 3\n"
              "eval> 'abc'\n"
              "eval> '42' (42)\n"
              "eval> internal error: unknown result type 0\n"
              "eval> 0.5\n"
              "eval> \n");
}

TEST_F(Shell, EmptyLinesAndEndOfInput)
{
    EXPECT_EQ(run(""), "\neval> \n");
    EXPECT_EQ(run("\n\n7"), "\neval> eval> eval> 7\neval> \n");
}

TEST_F(Shell, CompileErrorPrintsNothingAndGoesOn)
{
    EXPECT_EQ(run("1 2\n3\n"), "\neval> eval> 3\neval> \n");
    EXPECT_FALSE(log.lines().empty());
}

TEST_F(Shell, OverlongLineIsReadInPieces)
{
    // 1023 characters fill one read; the rest is the next line.
    std::string line = std::string(1022, ' ') + "1" + "2\n";
    EXPECT_EQ(run(line), "\neval> 1\neval> 2\neval> \n");
}
