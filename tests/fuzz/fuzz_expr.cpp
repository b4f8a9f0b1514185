// Fuzz target of the expression language: the input (up to its first NUL)
// is compiled and evaluated with every plugin started, as the daemon starts
// them, on a configuration that only moves the FIFO.
//
// Two functions stay out of reach, so that a run neither starts processes
// nor blocks: exec() forks a worker per distinct command and runs it through
// the shell, and file::readline() opens whatever path it is given (a FIFO or
// a terminal would block it, /dev/zero never ends a line). A function can
// only be called by writing its name, so inputs that contain either name are
// skipped. The sensor plugin looks below an empty folder and the FIFO lives
// in the scratch folder, so neither touches the machine.
#include "fuzz_support.h"

#include "base/cfg.h"
#include "expr/plugin.h"
#include "expr/expression.h"
#include "plugins/plugin_i2c_sensors.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const UNREACHABLE[] = {"exec", "readline"};

bool reachable(const std::string &text)
{
    for (const char *name : UNREACHABLE)
        if (text.find(name) != std::string::npos) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup();
    std::string conf = fuzz_path("vitrelune.conf");
    std::string text = "Plugin FIFO {\n    fifopath '" + fuzz_path("fifo") + "'\n}\n";
    if (!fuzz_write(conf, text) || cfg_init(conf.c_str()) != 0) abort();
    plugin_i2c_sensors_set_root(fuzz_dir().c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(strlen(text.c_str()));
    if (!reachable(text)) return -1;
    // A fresh start per input, so a failure reproduces from its input alone.
    plugin_init();
    void *tree = nullptr;
    RESULT result{};
    if (Compile(text.c_str(), &tree) == 0) {
        // Compiled once, evaluated again after the sample caches aged, as a
        // widget does: the second pass reuses the result and computes rates.
        Eval(tree, &result);
        fuzz_clock_advance_ms(1500);
        Eval(tree, &result);
    }
    DelTree(tree);
    DelResult(&result);
    plugin_exit();
    return 0;
}
