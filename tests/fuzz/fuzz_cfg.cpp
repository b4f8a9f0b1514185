// Fuzz target of the configuration reader: the input is a configuration
// file (0600, ours, so the security check passes), optionally followed by
// NUL-separated -c overrides. Every key read is then queried back the ways
// the modules do: raw, evaluated, as a number, and as section lists.
#include "fuzz_support.h"

#include "base/cfg.h"
#include "expr/plugin.h"
#include "expr/symbols.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A configuration this long has far more keys than any display needs; the
// queries stay bounded so one input cannot take seconds.
constexpr int QUERY_KEYS = 64;
constexpr size_t OVERRIDES = 8;

void query_key(const char *key)
{
    cfg_get_raw("", key, nullptr);
    free(cfg_get("", key, "default"));
    int value;
    cfg_number("", key, 5, -100, 100, &value);
    cfg_number("", key, 0, 0, -1, &value);
    // The section a dotted key lives in, as layout and widget loaders list it.
    std::string section(key);
    size_t dot = section.rfind('.');
    if (dot != std::string::npos) {
        section.resize(dot);
        free(cfg_list(section.c_str()));
        free(cfg_get(section.c_str(), key + dot + 1, nullptr));
    }
}

void query_all(void)
{
    char *list = cfg_list("");
    if (!list) return;
    char *rest = list;
    int n = 0;
    while (char *key = strsep(&rest, "|")) {
        if (n++ == QUERY_KEYS) break;
        query_key(key);
    }
    free(list);
    free(cfg_list("Variables"));
    free(cfg_get("Display:X", "Size", "20x4"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_setup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzz_path("vitrelune.conf");
    std::vector<std::string_view> pieces = fuzz_split(data, size, OVERRIDES + 1);
    if (!fuzz_write(path, pieces[0])) return 0;
    for (size_t i = 1; i < pieces.size(); i++) cfg_cmd(std::string(pieces[i]).c_str());
    if (cfg_init(path.c_str()) == 0) {
        // Values are expressions: the general-purpose libraries give them
        // something to call, and cfg() lets one value read another.
        plugin_init_cfg();
        plugin_init_math();
        plugin_init_string();
        query_all();
        DeleteFunctions();
        DeleteVariables();
    }
    cfg_exit();
    return 0;
}
