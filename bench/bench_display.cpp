// Display path from widget update to driver writes on a full 20x4 layout:
// steady-state updates (nothing changed) and updates that change every row;
// and one text widget redrawn under each character set, so the cost of
// decoding UTF-8 and mapping it to ROM codes shows per display cell.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "text_display.h"
#include "base/cfg.h"
#include "drivers/text/charset.h"
#include "drivers/drv.h"
#include "drivers/generic/drv_generic_bar.h"
#include "drivers/generic/drv_generic_text.h"
#include "expr/symbols.h"
#include "runtime/timer.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_text.h"

namespace {

const char *const Config =
    "Widget T0 {\nclass 'text'\nprefix 'CPU '\nexpression x\nprecision 2\npostfix '%'\nwidth 20\n}\n"
    "Widget T1 {\nclass 'text'\nexpression 'load ' . x\nwidth 20\nalign 'C'\n}\n"
    "Widget T2 {\nclass 'text'\nexpression 'a rather long text that scrolls'\nwidth 20\nalign 'M'\n}\n"
    "Widget B {\nclass 'bar'\nexpression x\nmin 0\nmax 100\nlength 20\n}\n";

struct Display {
    std::string file;
    std::vector<WIDGET_CLASS> classes;
    std::vector<WIDGET> widgets;

    Display()
    {
        char tmpl[] = "/tmp/vitrelune-bench-XXXXXX";
        file = std::string(mkdtemp(tmpl)) + "/bench.conf";
        std::ofstream(file) << Config;
        chmod(file.c_str(), 0600);
        cfg_init(file.c_str());
        text_display_start("Display:bench", true);
        classes = {Widget_Text, Widget_Bar};
        classes[0].draw = drv_generic_text_draw;
        classes[1].draw = drv_generic_text_bar_draw;
        static const char *names[] = {"T0", "T1", "T2", "B"};
        widgets.resize(4);
        for (int i = 0; i < 4; i++) {
            widgets[i] = WIDGET{};
            widgets[i].name = const_cast<char *>(names[i]);
            widgets[i].Class = &classes[i < 3 ? 0 : 1];
            widgets[i].row = i;
            widgets[i].Class->init(&widgets[i]);
        }
        update(42.5);
    }
    ~Display()
    {
        for (WIDGET &w : widgets) w.Class->quit(&w);
        drv_generic_text_bar_quit();
        timer_exit();
        cfg_exit();
        unlink(file.c_str());
    }
    void update(double x)
    {
        SetVariableNumeric("x", x);
        for (int i = 0; i < 3; i++) widget_text_update(&widgets[i]);
        widget_bar_update(&widgets[3]);
    }
};

// Allocations and bytes written per update since allocs were counted.
void count_per_update(benchmark::State &state, uint64_t allocs)
{
    state.counters["allocs/update"] =
        benchmark::Counter(static_cast<double>(alloc_count() - allocs) / static_cast<double>(state.iterations()));
    state.counters["bytes/update"] = static_cast<double>(Text_Cells_Written) / static_cast<double>(state.iterations());
}

void BM_SteadyStateUpdate(benchmark::State &state)
{
    Display display;
    uint64_t allocs = alloc_count();
    Text_Cells_Written = 0;
    for (auto _ : state) display.update(42.5);
    count_per_update(state, allocs);
}
BENCHMARK(BM_SteadyStateUpdate);

void BM_ChangingUpdate(benchmark::State &state)
{
    Display display;
    uint64_t allocs = alloc_count();
    Text_Cells_Written = 0;
    double x = 0;
    for (auto _ : state) {
        x = x >= 99 ? 0 : x + 7.25;
        display.update(x);
    }
    count_per_update(state, allocs);
}
BENCHMARK(BM_ChangingUpdate);

// ---------------------------------------------------------------- character sets

struct CHARSET_CASE {
    const char *label;
    const char *charset;
    const char *text;  // 20 cells
};

const CHARSET_CASE CharsetCases[] = {
    {"raw/ascii", "raw", "CPU 42.57% load 0.53"},
    {"A00/ascii", "A00", "CPU 42.57% load 0.53"},
    {"A00/latin", "A00",
     "Gr\xC3\xB6\xC3\x9F"
     "e 21.5\xC2\xB0"
     "C \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F \xC3\xA9t\xC3\xA9"},
    {"A02/latin", "A02",
     "Gr\xC3\xB6\xC3\x9F"
     "e 21.5\xC2\xB0"
     "C \xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F \xC3\xA9t\xC3\xA9"},
    {"A02/cyrillic", "A02",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80, "
     "\xD1\x8D\xD1\x82\xD0\xBE \xD1\x82\xD0\xB5\xD1\x81\xD1\x82"},
};

// One text widget of 20 cells on a 20x4 display, redrawn as its scroll
// timer does: formatting, decoding into the layout, the change-only blit.
struct TextDisplay {
    std::string file;
    WIDGET_CLASS cls;
    WIDGET widget{};

    explicit TextDisplay(const CHARSET_CASE &c)
    {
        char tmpl[] = "/tmp/vitrelune-bench-XXXXXX";
        file = std::string(mkdtemp(tmpl)) + "/bench.conf";
        std::ofstream(file) << "Display bench {\nCharset '" << c.charset << "'\n}\n"
                            << "Widget T {\nclass 'text'\nexpression t\nwidth 20\n}\n";
        chmod(file.c_str(), 0600);
        cfg_init(file.c_str());
        charset_init("Display:bench");
        text_display_start("Display:bench", false);
        SetVariableString("t", c.text);
        cls = Widget_Text;
        cls.draw = drv_generic_text_draw;
        widget.name = const_cast<char *>("T");
        widget.Class = &cls;
        cls.init(&widget);
        widget_text_update(&widget);
    }
    ~TextDisplay()
    {
        cls.quit(&widget);
        drv_generic_text_quit();
        timer_exit();
        cfg_exit();
        unlink(file.c_str());
    }
};

void BM_TextRedraw(benchmark::State &state)
{
    const CHARSET_CASE &c = CharsetCases[state.range(0)];
    TextDisplay display(c);
    uint64_t allocs = alloc_count();
    for (auto _ : state) widget_text_scroll(&display.widget);
    state.SetLabel(c.label);
    state.counters["allocs/redraw"] =
        benchmark::Counter(static_cast<double>(alloc_count() - allocs) / static_cast<double>(state.iterations()));
    // Seconds per cell: Google Benchmark prints it with its SI prefix (n).
    state.counters["s/cell"] = benchmark::Counter(static_cast<double>(state.iterations()) * 20,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TextRedraw)->DenseRange(0, std::size(CharsetCases) - 1);

}  // namespace

BENCHMARK_MAIN();
