#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/cfg.h"
#include "drivers/generic/drv_generic_graphic.h"
#include "drivers/image/drv_image.h"
#include "expr/symbols.h"
#include "runtime/timer.h"
#include "support/capture.h"

namespace {

class Image : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vitrelune-image-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        png = dir + "/p.png";
    }
    void TearDown() override
    {
        if (started) drv_image.quit(1);
        timer_exit();
        cfg_exit();
        DeleteFunctions();
        drv_image_libpng = "libpng16.so.16";
        std::filesystem::remove_all(dir);
    }
    int start(const std::string &keys)
    {
        const std::string file = dir + "/test.conf";
        std::ofstream(file, std::ios::binary) << "Display x {\n Driver 'image'\n File '" + png + "'\n" + keys + "}\n";
        chmod(file.c_str(), 0600);
        if (cfg_init(file.c_str()) != 0) return -1;
        const int result = drv_image.init("Display:x", 1);
        started = result == 0;
        return result;
    }
    // Lets ms pass on the fake clock and runs what is due.
    static void run_timers_after(int ms)
    {
        FakeClock::advance_ms(ms);
        struct timespec delay;
        timer_process(&delay);
    }
    // The file's bytes; empty while there is none.
    std::string picture() const
    {
        std::ifstream in(png, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir, png;
    bool started = false;
    FakeClock clock;
    MessageCapture log;
};

// A change within 1/Rate s of the last picture waits for its turn; changes
// meanwhile go into that one picture; the last is written at the stop.
TEST_F(Image, PicturesKeepToTheRate)
{
    ASSERT_EQ(start(" Size '10x4'\n Rate 4\n"), 0) << log.joined();
    run_timers_after(0);
    const std::string dark = picture();
    ASSERT_NE(dark, "");

    drv_generic_graphic_greet("a", nullptr);
    run_timers_after(200);
    EXPECT_EQ(picture(), dark);  // 200 ms after the first: not yet
    run_timers_after(50);
    const std::string second = picture();
    EXPECT_NE(second, dark);

    drv_generic_graphic_greet("b", nullptr);
    run_timers_after(100);
    EXPECT_EQ(picture(), second);
    drv_image.quit(1);
    started = false;
    EXPECT_NE(picture(), second);
}

TEST_F(Image, AMissingLibraryIsNamed)
{
    drv_image_libpng = "libpng-absent.so.0";
    EXPECT_EQ(start(""), -1);
    bool named = false;
    for (const CapturedMessage &m : log.lines())
        named |= m.text.rfind("image: cannot load libpng-absent.so.0: ", 0) == 0 &&
                 m.text.find("(it comes with Debian's libpng16-16 package)") != std::string::npos;
    EXPECT_TRUE(named) << log.joined();
    EXPECT_EQ(picture(), "");
}

}  // namespace
