#include <gtest/gtest.h>

#include "test_entry_support.h"

// No input can flood the log: ten thousand identical errors from one place
// come out as the first one and the count of the rest.
TEST(EntryLog, IdenticalErrorsAreCountedNotRepeated)
{
    EntryDir dir;
    std::string conf = dir.config("Display 'Shell'\nDisplay Shell {\n  Driver 'none'\n}\n");
    std::string input;
    for (int i = 0; i < 10000; i++) input += "file::readline('" + dir.path("none") + "', 1)\n";
    ENTRY_RUN r = run_vitrelune({"-ii", "-f", conf}, input, nullptr, 60000);
    EXPECT_EQ(r.status, 0);
    const std::string line = "readline couldn't open file '" + dir.path("none") + "'";
    EXPECT_EQ(r.err, line + "\nlast message repeated 9999 times: " + line + "\n");
}
