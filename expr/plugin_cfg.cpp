// Configuration variables: turns the section Variables into expression
// variables at start-up and offers cfg() to read any key from an expression.
#include "expr/plugin.h"
#include "expr/expression.h"
#include "expr/symbols.h"

#include "base/cfg.h"
#include "base/message.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A value that reads its own key, directly or through other keys, would
// recurse until the stack runs out; real configurations nest a few levels.
constexpr int CFG_NESTING_MAX = 16;
int Nesting = 0;
// The outermost call under way went too deep: the rest of it gives up at
// once, or a value reading its key twice would take 2^16 evaluations.
bool GaveUp = false;

// cfg('Display', 'Size') reads the key Display.Size, evaluated.
void my_cfg(RESULT *result, int argc, RESULT *argv[])
{
    std::string key;
    for (int i = 0; i < argc; i++) {
        const char *part = R2S(argv[i]);
        if (i > 0) key += '.';
        key += part ? part : "";
    }
    if (GaveUp || Nesting == CFG_NESTING_MAX) {
        if (!GaveUp)
            message(0, "cfg: more than %d nested cfg() calls at key '%s', giving up", CFG_NESTING_MAX, key.c_str());
        GaveUp = Nesting > 0;
        result_string(result, "");
        return;
    }
    Nesting++;
    char *value = cfg_get("", key.c_str(), "");
    if (--Nesting == 0) GaveUp = false;
    result_string(result, value);
    free(value);
}

void load_variable(const char *key)
{
    CFG_PLACE place("Variables", key);
    if (strchr(key, '.') || strchr(key, ':')) {
        message(0, "ignoring variable '%s' from %s: structures not allowed", key, cfg_source());
        return;
    }
    const char *expression = cfg_get_raw("Variables", key, "");
    if (!expression || !*expression) return;
    void *tree = nullptr;
    RESULT value{};
    if (Compile(expression, &tree) < 0 || Eval(tree, &value) < 0) {
        message(0, "error evaluating variable '%s' from %s", key, cfg_source());
    } else {
        // Set before the report: reading both forms for it must not change
        // the type the variable keeps.
        SetVariable(key, &value);
        const char *text = R2S(&value);
        message(2, "plugin_cfg: Variable %s = '%s' (%g)", key, text ? text : "", R2N(&value));
    }
    DelTree(tree);
    DelResult(&value);
}

// In the order of the file, so that an entry can use the ones above it
// (those given with -c come first).
void load_variables()
{
    CFG_TEXT list(cfg_list("Variables"));
    if (!list) return;
    std::vector<std::string> keys;
    char *rest = list.get();
    while (char *key = strsep(&rest, "|"))
        if (*key) keys.emplace_back(key);
    std::stable_sort(keys.begin(), keys.end(), [](const std::string &a, const std::string &b) {
        return cfg_line("Variables", a.c_str()) < cfg_line("Variables", b.c_str());
    });
    for (const std::string &key : keys) load_variable(key.c_str());
}

const PLUGIN_FUNCTION Functions[] = {
    {"cfg", my_cfg},
};

}  // namespace

int plugin_init_cfg(void)
{
    load_variables();
    return AddFunctions(Functions);
}

void plugin_exit_cfg(void) {}
