#include "test_key_check.h"

#include "test_entry_support.h"

void PrintTo(const KEY_CHECK &c, std::ostream *os)
{
    *os << c.name;
}

std::string key_check_name(const ::testing::TestParamInfo<KEY_CHECK> &info)
{
    return info.param.name;
}

void expect_check_names_the_key(const std::string &section, const std::string &driver, const KEY_CHECK &c)
{
    EntryDir dir;
    const std::string conf =
        dir.config("Display '" + section + "'\nDisplay " + section + " {\n Driver '" + driver + "'\n" + c.keys +
                   "}\nLayout 'L'\nLayout L {\n Row1 {\n  Col1 'T'\n }\n}\n"
                   "Widget T {\n class 'Text'\n expression 'x'\n width 1\n}\n");
    const ENTRY_RUN r = run_vitrelune({"-t", "-f", conf});
    EXPECT_EQ(r.status, 1);
    std::string expected = conf + ":" + std::to_string(c.line) + ": " + c.message;
    if (expected.find('@') != std::string::npos) expected.replace(expected.find('@'), 1, conf);
    EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
}
