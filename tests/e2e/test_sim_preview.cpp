// The preview recipe a user follows: vitrelune-sim --seconds N runs the real
// daemon, stops it and keeps the last screen it showed before the stop, not
// its good-bye; --final keeps the screen at exit instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gif_lib.h>
#include <png.h>
#include <string>
#include <vector>

#include "sim/sim_font.h"
#include "sim/sim_run.h"
#include "test_entry_support.h"

namespace {

const std::string PROGRAM = VITRELUNE_BINARY_DIR "/vitrelune";

const std::string FIXTURES = VITRELUNE_FIXTURES "/sim/";
// A fixed layout on 20x4; the Quiet key is added per case.
const std::string LAYOUT_CONFIG = read_file(FIXTURES + "layout-20x4.conf");

std::string trimmed(std::string row)
{
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

std::vector<std::string> rows_of(const SIM_SCREEN &s)
{
    std::vector<std::string> rows;
    for (const std::string &r : s.rows) rows.push_back(trimmed(r));
    return rows;
}

// The dots the A00 ROM has for code, as sim_png_cell reads them.
std::vector<std::string> rom_dots(uint8_t code)
{
    uint8_t bits[8] = {};
    sim_font_rom(SIM_ROM_A00, code, bits);
    std::vector<std::string> rows;
    for (uint8_t b : bits) {
        std::string r;
        for (int x = 4; x >= 0; x--) r += (b >> x) & 1 ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

struct PreviewCase {
    const char *name;
    bool quiet;      // the configuration's Quiet key: no greeting, no good-bye
    bool final;      // --final
    double seconds;  // past the daemon's three-second greeting when not quiet
    std::vector<std::string> rows;
};

class Preview : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, OutputsShowTheScreenAsked)
{
    const PreviewCase &k = GetParam();
    SimRun run;
    SIM_RUN_OPTIONS o;
    o.final_screen = k.final;
    o.tool_args = {"--seconds", std::to_string(k.seconds)};
    std::string config = (k.quiet ? "Quiet 1\n" : "") + LAYOUT_CONFIG;
    ASSERT_TRUE(run.start_text(config, {PROGRAM, "-F", "-f", "{config}"}, o));
    // The tool stops the program by itself; the time limit is generous.
    ASSERT_EQ(run.wait_exit(int(k.seconds * 1000) + 20000), 0) << run.output();
    SIM_SCREEN s = run.screen();
    ASSERT_TRUE(s.valid) << run.output();
    EXPECT_EQ(rows_of(s), k.rows);
    EXPECT_EQ(s.violations, 0);
    EXPECT_EQ(run.output(), "");  // no error from the daemon
    // the picture shows the same screen as the text
    ASSERT_EQ(s.codes.size(), 4u);
    for (int col : {0, 1, 7})
        EXPECT_EQ(sim_png_cell(run.png_file(), 0, col), rom_dots(uint8_t(s.codes[0][size_t(col)]))) << col;
    // Either way the daemon did take its leave after the layout: the log
    // holds the clear it sends when quiet, or the 'g' of its "goodbye!"
    // (neither the layout's 'w' nor the greeting's letters are in it).
    std::vector<SIM_LOGGED_EVENT> events = run.events();
    size_t layout = 0, leave = 0;
    for (size_t i = 0; i < events.size(); i++) {
        const SIM_LOGGED_EVENT &e = events[i];
        if (e.type == "data" && e.value == 'w') layout = i;
        if ((e.type == "command" && e.value == 0x01) || (e.type == "data" && e.value == 'g')) leave = i;
    }
    EXPECT_GT(layout, 0u);
    EXPECT_GT(leave, layout);
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, Preview,
    ::testing::Values(PreviewCase{"quiet", true, false, 3, {"layout shown", "second row", "", ""}},
                      PreviewCase{"greeting", false, false, 6, {"layout shown", "second row", "", ""}},
                      PreviewCase{"greeting_final",
                                  false,
                                  true,
                                  6,
                                  {"  ** vitrelune  **", "  **   v" VITRELUNE_VERSION "   **", "      goodbye!", ""}},
                      PreviewCase{"quiet_final", true, true, 3, {"", "", "", ""}}),
    [](const ::testing::TestParamInfo<PreviewCase> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Stopped by a signal to the tool (as by a user's Ctrl-C), the outputs keep
// the layout too.
TEST(PreviewStop, SignalKeepsTheLayout)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SimRun run;
        SIM_RUN_OPTIONS o;
        o.final_screen = false;
        ASSERT_TRUE(run.start_text(std::string("Quiet 1\n") + LAYOUT_CONFIG, {PROGRAM, "-F", "-f", "{config}"}, o));
        ASSERT_TRUE(run.wait_for_text("second row", 20000)) << run.output();
        EXPECT_EQ(run.stop(sig, 20000), 0) << run.output();
        SIM_SCREEN s = run.screen();
        EXPECT_EQ(rows_of(s), (std::vector<std::string>{"layout shown", "second row", "", ""})) << sig;
    }
}

// A process that has ended, or only waits for its parent to collect it.
bool gone(pid_t pid)
{
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0);
}

// The stop reaches the whole program: a daemon started by a wrapper that
// dies of the signal at once ends as well, and the layout is kept.
TEST(PreviewStop, WrappedDaemonStopsToo)
{
    SimRun run;
    SIM_RUN_OPTIONS o;
    o.final_screen = false;
    o.tool_args = {"--seconds", "2"};
    std::string script = PROGRAM + " -F -f {config} & echo $! > {dir}/daemon.pid; wait";
    ASSERT_TRUE(run.start_text(std::string("Quiet 1\n") + LAYOUT_CONFIG, {"/bin/sh", "-c", script}, o));
    EXPECT_EQ(run.wait_exit(30000), 128 + SIGTERM) << run.output();  // the shell's own end
    EXPECT_EQ(rows_of(run.screen()), (std::vector<std::string>{"layout shown", "second row", "", ""}));
    pid_t daemon = atoi(read_file(run.dir() + "/daemon.pid").c_str());
    ASSERT_GT(daemon, 0);
    EXPECT_TRUE(eventually([&] { return gone(daemon); }, 20000));
}

// A program that ignores SIGTERM is killed once the grace time is over.
TEST(PreviewStop, SecondsEndAStubbornProgram)
{
    SimRun run;
    SIM_RUN_OPTIONS o;
    o.tool_args = {"--seconds", "0.5"};
    ASSERT_TRUE(run.start_text(LAYOUT_CONFIG, {"/bin/sh", "-c", "trap '' TERM; while :; do sleep 0.1; done"}, o));
    EXPECT_EQ(run.wait_exit(30000), 128 + SIGKILL) << run.output();
}

}  // namespace

namespace {

struct Animation {
    int width = 0, height = 0;
    std::vector<int> delays_cs;
    std::vector<uint8_t> last_rgb;  // every frame drawn over the ones before
};

// Decodes the file with giflib and plays it through to its end.
bool play(const std::string &path, Animation *a)
{
    int error = 0;
    GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return false;
    bool ok = DGifSlurp(gif) == GIF_OK && gif->SColorMap;
    a->width = gif->SWidth;
    a->height = gif->SHeight;
    std::vector<uint8_t> canvas(size_t(a->width) * a->height, 0);
    for (int i = 0; ok && i < gif->ImageCount; i++) {
        GraphicsControlBlock gcb;
        ok = DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK && gcb.DisposalMode == DISPOSE_DO_NOT;
        a->delays_cs.push_back(gcb.DelayTime);
        const SavedImage &img = gif->SavedImages[i];
        const GifImageDesc &d = img.ImageDesc;
        ok = ok && d.Left + d.Width <= a->width && d.Top + d.Height <= a->height;
        for (int y = 0; ok && y < d.Height; y++)
            for (int x = 0; x < d.Width; x++)
                canvas[size_t(d.Top + y) * a->width + d.Left + x] = img.RasterBits[size_t(y) * d.Width + x];
    }
    for (uint8_t index : canvas) {
        ok = ok && index < gif->SColorMap->ColorCount;
        const GifColorType &c = gif->SColorMap->Colors[ok ? index : 0];
        a->last_rgb.insert(a->last_rgb.end(), {c.Red, c.Green, c.Blue});
    }
    DGifCloseFile(gif, &error);
    return ok;
}

std::vector<uint8_t> png_rgb(const std::string &path, int *w, int *h)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
    *w = int(image.width);
    *h = int(image.height);
    return px;
}

// The animation of a marquee steps at its speed, and its last frame is the
// screen the picture keeps.
TEST(PreviewGif, MarqueeMovesAtItsSpeed)
{
    SimRun run;
    SIM_RUN_OPTIONS o;
    o.final_screen = false;
    o.tool_args = {"--seconds", "6", "--gif", "{dir}/screen.gif"};
    ASSERT_TRUE(run.start(FIXTURES + "marquee-16x2.conf", {PROGRAM, "-F", "-f", "{config}"}, o));
    ASSERT_EQ(run.wait_exit(30000), 0) << run.output();
    EXPECT_EQ(run.output(), "");
    Animation a;
    ASSERT_TRUE(play(run.dir() + "/screen.gif", &a));
    // about 20 steps of 300 ms in 6 s; the first frames are the start-up
    ASSERT_GT(a.delays_cs.size(), 6u);
    std::vector<int> steps(a.delays_cs.begin() + 2, a.delays_cs.end() - 1);
    std::sort(steps.begin(), steps.end());
    int median = steps[steps.size() / 2];
    EXPECT_NEAR(median, 30, 3);
    int total = 0;
    for (int d : a.delays_cs) total += d;
    // the frames span the run from the first screen up to the stop; a
    // loaded machine may take a few seconds to bring the first one
    EXPECT_LE(total, 610);
    EXPECT_GE(total, 250);
    int w = 0, h = 0;
    std::vector<uint8_t> png = png_rgb(run.png_file(), &w, &h);
    EXPECT_EQ(w, a.width);
    EXPECT_EQ(h, a.height);
    EXPECT_TRUE(png == a.last_rgb);
}

// An OLED module's animation ends on its glass, pixel for pixel as the
// picture has it: lit white, dark black.
TEST(PreviewGif, OledEndsOnItsGlass)
{
    SimRun run;
    SIM_RUN_OPTIONS o;
    o.tool_args = {"--gif", "{dir}/screen.gif"};
    ASSERT_TRUE(run.start_text(
        "Display Board {\n    Driver 'OLED'\n    Size '128x32'\n}\nDisplay 'Board'\n",
        {VITRELUNE_BINARY_DIR "/sim/vitrelune-sim-oled-client", "i2c", "/dev/i2c-1", "0x3c", "SSD1306", "128x32"}, o));
    ASSERT_EQ(run.wait_exit(10000), 0) << run.output();
    Animation a;
    ASSERT_TRUE(play(run.dir() + "/screen.gif", &a));
    ASSERT_EQ(a.width, 128);
    ASSERT_EQ(a.height, 32);
    const std::vector<std::string> glass = run.screen().pixels;
    ASSERT_EQ(glass.size(), 32u);
    std::vector<uint8_t> expected;
    for (const std::string &row : glass)
        for (char p : row) expected.insert(expected.end(), 3, p == '#' ? 0xFF : 0x00);
    EXPECT_TRUE(a.last_rgb == expected);
    EXPECT_NE(std::count(expected.begin(), expected.end(), 0xFF), 0);
}

}  // namespace
