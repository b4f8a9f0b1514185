#include "support/recording_driver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "base/cfg.h"
#include "drivers/text/charset.h"
#include "drivers/drv.h"
#include "drivers/generic/drv_generic_bar.h"
#include "drivers/generic/drv_generic_gpio.h"
#include "drivers/generic/drv_generic_keypad.h"
#include "drivers/generic/drv_generic_text.h"
#include "expr/expression.h"
#include "expr/symbols.h"
#include "runtime/timer.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_icon.h"
#include "widgets/widget_text.h"
#include "widgets/widget_timer.h"

namespace recording_driver {

std::vector<RecordedWrite> writes;
std::vector<RecordedDefchar> defchars;
std::vector<RecordedGpo> gpo_sets;
std::vector<std::string> screen;

namespace {

void record_write(const int row, const int col, const char *data, const int len)
{
    writes.push_back({row, col, std::string(data, len)});
    if (row >= 0 && row < int(screen.size())) screen[row].replace(col, len, data, len);
}

void record_defchar(const int ascii, const unsigned char *matrix)
{
    defchars.push_back({ascii, std::vector<unsigned char>(matrix, matrix + YRES)});
}

int record_gpo(const int num, const int val)
{
    gpo_sets.push_back({num, val});
    return val;
}

}  // namespace

void install(int rows, int cols)
{
    DROWS = rows;
    DCOLS = cols;
    XRES = 5;
    YRES = 8;
    CHARS = 8;
    CHAR0 = 0;
    GOTO_COST = 1;
    INVALIDATE = 0;
    drv_generic_text_real_write = record_write;
    drv_generic_text_real_defchar = record_defchar;
    drv_generic_gpio_real_set = record_gpo;
    clear_records();
    screen.assign(rows, std::string(cols, ' '));
}

void clear_records(void)
{
    writes.clear();
    defchars.clear();
    gpo_sets.clear();
}

void uninstall(void)
{
    DROWS = DCOLS = XRES = YRES = 0;
    CHARS = CHAR0 = ICONS = GOTO_COST = INVALIDATE = 0;
    GPOS = GPIS = 0;
    drv_generic_text_real_write = nullptr;
    drv_generic_text_real_defchar = nullptr;
    drv_generic_text_real_follows = nullptr;
    drv_generic_gpio_real_set = nullptr;
    drv_generic_gpio_real_get = nullptr;
    drv_generic_keypad_real_press = nullptr;
    clear_records();
    screen.clear();
}

}  // namespace recording_driver

void DisplayTest::SetUp()
{
    char tmpl[] = "/tmp/vitrelune-display-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    file = dir + "/test.conf";
}

void DisplayTest::TearDown()
{
    if (started) {
        drv_generic_gpio_quit();
        drv_generic_keypad_quit();
        drv_generic_text_quit();
    }
    timer_exit();
    cfg_exit();
    DeleteFunctions();
    DeleteVariables();
    recording_driver::uninstall();
    std::filesystem::remove_all(dir);
}

int DisplayTest::start(const std::string &config, int rows, int cols)
{
    std::ofstream(file, std::ios::binary) << config;
    chmod(file.c_str(), 0600);
    if (cfg_init(file.c_str()) != 0) return -1;
    recording_driver::install(rows, cols);
    const char *section = "Display:rec";
    if (charset_init(section) != 0 || drv_generic_text_init(section, "REC") != 0 || drv_generic_text_icon_init() != 0 ||
        drv_generic_text_bar_init(0) != 0)
        return -1;
    started = true;
    drv_generic_text_bar_add_segment(0, 0, BAR_DIR_ALL, ' ');
    drv_generic_text_bar_add_segment(255, 255, BAR_DIR_ALL, 255);
    drv_generic_gpio_init(section, "REC");
    drv_generic_keypad_init(section, "REC");
    widget_register_drawn(&Widget_Text, drv_generic_text_draw);
    widget_register_drawn(&Widget_Icon, drv_generic_text_icon_draw);
    widget_register_drawn(&Widget_Bar, drv_generic_text_bar_draw);
    widget_timer_register();
    return 0;
}

void DisplayTest::run_timers(int ms)
{
    struct timespec delay;
    timer_process(&delay);
    FakeClock::advance_ms(ms);
}

namespace {

// Runs fn on the result of the expression, then frees both.
template <typename T, typename F>
T evaluated(const char *expression, F fn)
{
    void *tree = nullptr;
    RESULT result = {};
    Compile(expression, &tree);
    Eval(tree, &result);
    T value = fn(&result);
    DelResult(&result);
    DelTree(tree);
    return value;
}

}  // namespace

std::string DisplayTest::eval_string(const char *expression)
{
    return evaluated<std::string>(expression, [](RESULT *r) { return std::string(R2S(r)); });
}

double DisplayTest::eval_number(const char *expression)
{
    return evaluated<double>(expression, [](RESULT *r) { return R2N(r); });
}
