// The reference layout (bench/reference.conf) in-process: real plugins on
// the real /proc, the widgets, the generic text display and bar engine over a
// counting write operation, driven by the timer table as the main loop does,
// on a clock that jumps straight to the next due time. After a warm-up every
// pass must allocate nothing; when one does, the case reports an error with
// the call stacks of the first allocations and the program exits with 1.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "alloc_counter.h"
#include "text_display.h"
#include "base/cfg.h"
#include "drivers/drv.h"
#include "drivers/generic/drv_generic_bar.h"
#include "drivers/generic/drv_generic_text.h"
#include "expr/plugin.h"
#include "expr/symbols.h"
#include "runtime/clock.h"
#include "runtime/timer.h"
#include "widgets/layout.h"
#include "widgets/widget.h"
#include "widgets/widget_bar.h"
#include "widgets/widget_text.h"

namespace {

int64_t Now = 1'000'000'000'000;
bool Allocated = false;  // some case's passes allocated: the program fails
int64_t fake_clock(void)
{
    return Now;
}

void register_drawn(const WIDGET_CLASS &standard, int (*draw)(WIDGET *))
{
    WIDGET_CLASS wc = standard;
    wc.draw = draw;
    widget_register(&wc);
}

struct ReferenceLayout {
    std::string dir;

    // with_exec: the processes from a shell command (bench/exec.sed), so an
    // exec worker runs and its results are read every pass it updates.
    explicit ReferenceLayout(bool with_exec)
    {
        char tmpl[] = "/tmp/vitrelune-steady-XXXXXX";
        dir = mkdtemp(tmpl);
        const std::string conf = dir + "/reference.conf";
        const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path();
        if (with_exec) {
            const std::string sed = "sed -f '" + (here / "exec.sed").string() + "' '" +
                                    (here / "reference.conf").string() + "' > '" + conf + "'";
            if (std::system(sed.c_str()) != 0) std::abort();
        } else {
            std::filesystem::copy_file(here / "reference.conf", conf);
        }
        chmod(conf.c_str(), 0600);
        clock_set_source(fake_clock);
        cfg_init(conf.c_str());
        plugin_init();
        text_display_start("Display:Bench", true);
        register_drawn(Widget_Text, drv_generic_text_draw);
        register_drawn(Widget_Bar, drv_generic_text_bar_draw);
        layout_init("Bench");
    }
    ~ReferenceLayout()
    {
        drv_generic_text_quit();
        plugin_exit();
        timer_exit();
        cfg_exit();
        DeleteFunctions();
        DeleteVariables();
        clock_set_source(nullptr);
        drv_generic_text_real_write = nullptr;
        std::filesystem::remove_all(dir);
    }
    // One pass of the main loop; the clock then jumps to the next due time.
    void pass()
    {
        struct timespec delay;
        timer_process(&delay);
        Now += int64_t(delay.tv_sec) * 1'000'000'000 + delay.tv_nsec;
    }
    // Runs simulated time; the exec worker runs on real time, so the first
    // seconds also give it time to put its first output in place.
    void warm_up(int seconds)
    {
        for (int s = 0; s < seconds; s++) {
            int64_t until = Now + 1'000'000'000;
            while (Now < until) pass();
            usleep(5000);
        }
    }
};

// TZ_set 1 sets TZ as systemd units may: glibc's tzset() then finds the
// zone unchanged; with TZ unset it copies "/etc/localtime" on every call,
// which strftime() of the clock widget makes once a second. exec 1 counts
// the processes with a shell command instead of the string functions.
void BM_ReferenceLayoutSteadyState(benchmark::State &state)
{
    if (state.range(0))
        setenv("TZ", ":/etc/localtime", 1);
    else
        unsetenv("TZ");
    ReferenceLayout layout(state.range(1) != 0);
    layout.warm_up(200);  // fills every 64-sample history ring of the sample stores
    Text_Cells_Written = 0;
    alloc_trace_start();
    const uint64_t before = alloc_count();
    const int64_t start = Now;
    for (auto _ : state) layout.pass();
    const uint64_t allocated = alloc_count() - before;
    alloc_trace_stop();
    const double passes = double(state.iterations());
    state.counters["allocs/pass"] = double(allocated) / passes;
    state.counters["cells/pass"] = double(Text_Cells_Written) / passes;
    state.counters["simulated_s"] = double(Now - start) / 1e9;
    if (allocated != 0) {
        Allocated = true;
        alloc_trace_print(STDERR_FILENO);
        state.SkipWithError(("steady-state passes allocated " + std::to_string(allocated) + " times").c_str());
    }
}
BENCHMARK(BM_ReferenceLayoutSteadyState)->ArgNames({"TZ_set", "exec"})->ArgsProduct({{0, 1}, {0, 1}})->Iterations(2000);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return Allocated ? 1 : 0;
}
