// The picture driver end to end: the real daemon writing its PNG, compared
// with the emulated OLED's glass for the same widgets, and its check.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "sim/sim_run.h"
#include "test_entry_support.h"
#include "test_key_check.h"
#include "test_oled_glass.h"

extern char **environ;

namespace {

const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";

// Text in three scripts, a bar and an icon: every kind of drawing.
const std::string LAYOUT =
    "Layout 'L'\n"
    "Widget T {\n class 'Text'\n expression 'Größe 21°C Ωμέγα Жук'\n width 21\n}\n"
    "Widget B {\n class 'Bar'\n expression 40\n expression2 80\n min 0\n max 100\n"
    " length 15\n}\n"
    "Widget I {\n class 'Icon'\n Bitmap {\n  Row1 '.....'\n  Row2 '.*.*.'\n  Row3 '*****'\n"
    "  Row4 '*****'\n  Row5 '.***.'\n  Row6 '..*..'\n  Row7 '.....'\n  Row8 '.....'\n }\n}\n"
    "Layout L {\n Row1 {\n  Col1 'T'\n }\n Row4 {\n  Col3 'B'\n }\n Row8 {\n  Col21 'I'\n }\n}\n";

// The daemon running in the background until stopped.
class Daemon {
public:
    explicit Daemon(const std::vector<std::string> &args)
    {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(PROGRAM.c_str()));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, PROGRAM.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Daemon() { stop(); }
    int stop()
    {
        if (pid_ < 0) return status_;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return status_;
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

std::vector<std::string> files_in(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (d != nullptr) {
        const dirent *e = readdir(d);
        if (e == nullptr) break;
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    if (d != nullptr) closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The image's PNG of Size '21x8' is the 128x64 OLED's glass for the same
// widgets, pixel for pixel; the two spare columns of the glass stay dark.
TEST(Image, PictureEqualsTheEmulatedPanel)
{
    SimRun sim;
    ASSERT_TRUE(sim.start_text("Display 'OLED'\nDisplay OLED {\n Driver 'OLED'\n PixelShift 0\n}\n" + LAYOUT,
                               {PROGRAM, "-F", "-q", "-f", "{config}"}));
    ASSERT_TRUE(
        sim.wait_for([](const SIM_SCREEN &s) { return glass_lit(glass_cut(s.pixels, 120, 56, 6, 8)) > 0; }, 10000));
    const PIXELS glass = sim.screen().pixels;
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_EQ(sim.violations(), 0);
    ASSERT_EQ(glass.size(), 64u);
    EXPECT_EQ(glass_lit(glass_cut(glass, 126, 0, 2, 64)), 0);

    EntryDir dir;
    const std::string png = dir.dir + "/status.png";
    const std::string conf =
        dir.config("Display 'P'\nDisplay P {\n Driver 'image'\n Size '21x8'\n File '" + png + "'\n}\n" + LAYOUT);
    Daemon daemon({"-F", "-q", "-f", conf});
    ASSERT_TRUE(daemon.running());
    const PIXELS expected = glass_cut(glass, 0, 0, 126, 64);
    EXPECT_TRUE(eventually([&] { return sim_png_pixels(png) == expected; })) << [&] {
        std::string text;
        for (const std::string &row : sim_png_pixels(png)) text += row + "\n";
        return text;
    }();
    EXPECT_EQ(daemon.stop(), 0);
    // Replaced by renaming: no half-written file is left beside it, and it
    // may be read as the umask lets any file the daemon makes.
    EXPECT_EQ(files_in(dir.dir), (std::vector<std::string>{"status.png", "test.conf"}));
    const mode_t mask = umask(0);
    umask(mask);
    struct stat st = {};
    ASSERT_EQ(stat(png.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// The file is -o's unless File names one; turned by 90 degrees the picture
// is as tall as the cells are wide.
TEST(Image, OutputOptionAndRotation)
{
    EntryDir dir;
    const std::string png = dir.dir + "/o.png";
    const std::string conf = dir.config("Display 'P'\nDisplay P {\n Driver 'image'\n Size '4x2'\n Rotate 90\n}\n" +
                                        std::string("Layout 'L'\nWidget T {\n class 'Text'\n expression 'Ab'\n"
                                                    " width 2\n}\nLayout L {\n Row1 {\n  Col1 'T'\n }\n}\n"));
    Daemon daemon({"-F", "-q", "-f", conf, "-o", png});
    ASSERT_TRUE(daemon.running());
    const PIXELS a = glass_glyph("5x8", 'A');
    // 4x2 cells of 6x8 are 24x16 pixels upright: the picture 16 wide, 24
    // tall, the top row of the text down its right edge.
    EXPECT_TRUE(eventually([&] {
        const PIXELS p = sim_png_pixels(png);
        if (p.size() != 24 || p[0].size() != 16) return false;
        for (int ly = 0; ly < 8; ly++)
            for (int lx = 0; lx < 6; lx++)
                if ((p[lx][15 - ly] == '#') != (a[ly][lx] == '#')) return false;
        return true;
    }));
    EXPECT_EQ(daemon.stop(), 0);
}

// The picture example writes the status screen to the file -o names.
TEST(Image, ExampleWritesTheStatusPicture)
{
    EntryDir dir;
    const std::string conf = dir.config(read_file(VITRELUNE_SOURCE_DIR "/examples/image-status.conf"));
    const std::string png = dir.dir + "/status.png";
    const ENTRY_RUN check = run_vitrelune({"-t", "-f", conf, "-o", png});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.err, "");
    const std::string rows[] = {"[A-Z][a-z]{2} \\d{2} [A-Z][a-z]{2} \\d{2}:\\d{2}:\\d{2}", "CPU +\\d+%.*",
                                "Load *[0-9.]+ Mem +\\d+%", "Up \\d+d \\d{2}:\\d{2}:\\d{2}"};
    Daemon daemon({"-F", "-q", "-f", conf, "-o", png});
    ASSERT_TRUE(daemon.running());
    std::string read;
    EXPECT_TRUE(eventually([&] {
        const PIXELS p = sim_png_pixels(png);
        read.clear();
        bool all = p.size() == 32 && p[0].size() == 120;
        for (int r = 0; r < 4 && all; r++) {
            read += "|" + glass_text(p, r, 20) + "|\n";
            all = std::regex_match(glass_text(p, r, 20), std::regex(rows[r]));
        }
        return all;
    })) << read;
    EXPECT_EQ(daemon.stop(), 0);
}

const KEY_CHECK Checks[] = {
    {"no_file", " Size '20x4'\n", 2,
     "Display:P.File: image: no picture file: set Display:P.File or give -o <output-file>"},
    {"bad_size", " Size '20'\n File '/tmp/x.png'\n", 4, "Display:P.Size: image: bad Display:P.Size '20' from "},
    {"bad_rate", " File '/tmp/x.png'\n Rate 0\n", 5, "Display:P.Rate: bad 'Display:P.Rate' value '0' in "},
    {"bad_font", " File '/tmp/x.png'\n Font '6x9'\n", 5, "Display:P.Font: image: bad Display:P.Font '6x9' from "},
    {"no_directory", " File '/nonexistent/x.png'\n", 4,
     "Display:P.File: image: cannot write the picture /nonexistent/x.png: No such file or directory"},
};

class ImageCheck : public ::testing::TestWithParam<KEY_CHECK> {};

// The check names the key and what it expects, and fails.
TEST_P(ImageCheck, NamesTheKey)
{
    expect_check_names_the_key("P", "image", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Keys, ImageCheck, ::testing::ValuesIn(Checks), key_check_name);

}  // namespace
