// The OLED examples: each passes the daemon's check and fills its emulated
// module as laid out, read back as cells of its font, without a message or
// a violation.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <sys/utsname.h>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_oled_glass.h"

namespace {

const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";
const std::string EXAMPLES = VITRELUNE_SOURCE_DIR "/examples/";

const char *const HMS = "\\d{2}:\\d{2}:\\d{2}";
const char *const IP = "IP (\\d+\\.\\d+\\.\\d+\\.\\d+|none)";

struct GRAPHIC_EXAMPLE {
    const char *file;
    const char *font;
    int cols;
    std::vector<std::string> rows;  // cell rows from the top, each matched whole
};

std::string host(void)
{
    struct utsname u;
    return uname(&u) == 0 ? u.nodename : "?";
}

const std::vector<GRAPHIC_EXAMPLE> &examples(void)
{
    static const std::vector<GRAPHIC_EXAMPLE> list = {
        {"oled-status-128x64",
         "5x8",
         21,
         {" *" + host().substr(0, 21), IP, "", "CPU +\\d+%", "\\S*", "", "Temp ([0-9.]+|--) +°C",
          std::string("[A-Z][a-z]{2} \\d{2} [A-Z][a-z]{2}  ") + HMS}},
        {"oled-128x32",
         "5x8",
         21,
         {host().substr(0, 15) + " *\\d{2}:\\d{2}", IP, "CPU +\\d+%.*", "Load [0-9.]+ +Mem +\\d+%"}},
        {"oled-spi-sh1106",
         "8x16",
         16,
         {std::string(HMS) + "  [A-Z][a-z]{2}", "CPU.*", "Temp ([0-9.]+|--) +°C", "Up \\d+d \\d{2}:\\d{2}"}},
    };
    return list;
}

// The rows as read, and whether they match.
bool rows_match(const PIXELS &p, const GRAPHIC_EXAMPLE &e, std::string *read)
{
    read->clear();
    bool all = !p.empty();
    for (size_t r = 0; r < e.rows.size(); r++) {
        const std::string text = glass_text(p, int(r), e.cols, e.font);
        *read += "|" + text + "|\n";
        // The degree sign is no ASCII letter: it reads as '?'.
        std::string pattern = e.rows[r];
        for (size_t at; (at = pattern.find("°")) != std::string::npos;) pattern.replace(at, 2, "\\?");
        all = all && std::regex_match(text, std::regex(pattern));
    }
    return all;
}

class GraphicExample : public ::testing::TestWithParam<GRAPHIC_EXAMPLE> {};

TEST_P(GraphicExample, PassesTheCheckAndFillsThePanel)
{
    const GRAPHIC_EXAMPLE &e = GetParam();
    const std::string file = EXAMPLES + e.file + ".conf";
    {
        EntryDir dir;
        const ENTRY_RUN r = run_vitrelune({"-t", "-f", dir.config(read_file(file))});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }
    SimRun sim;
    ASSERT_TRUE(sim.start(file, {PROGRAM, "-F", "-q", "-f", "{config}"}));
    std::string read;
    const bool ok = sim.wait_for([&](const SIM_SCREEN &s) { return rows_match(s.pixels, e, &read); }, 10000);
    ASSERT_TRUE(ok) << read << sim.output();
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.violations(), 0);
    EXPECT_EQ(sim.output(), "");
}

INSTANTIATE_TEST_SUITE_P(Examples, GraphicExample, ::testing::ValuesIn(examples()),
                         [](const ::testing::TestParamInfo<GRAPHIC_EXAMPLE> &info) {
                             std::string name = info.param.file;
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
