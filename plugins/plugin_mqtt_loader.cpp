#include "plugins/plugin_mqtt.h"

#include "base/cfg.h"
#include "base/message.h"
#include "expr/result.h"
#include "expr/symbols.h"

#include <climits>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *Section = "Plugin:MQTT";

int (*module_init)(void) = nullptr;
void (*module_exit)(void) = nullptr;
bool started = false;
bool reported = false;  // also set when the module would not load: that was said

// A binary of the build tree (the tests, the benchmarks) takes the module
// built beside it; any other takes the installed one, so an installed daemon
// never loads code from a build tree.
std::string module_path(void)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    const std::string build = VITRELUNE_BUILD_DIR "/";
    const bool in_build = n > 0 && std::string(exe, size_t(n)).compare(0, build.size(), build) == 0;
    return std::string(in_build ? VITRELUNE_BUILD_MODULE_DIR : VITRELUNE_MODULE_DIR) + "/" + MQTT_MODULE_FILE;
}

// The module stays loaded once opened: the client library and TLS leave
// handlers behind that would run into unmapped code at exit.
bool load(void)
{
    if (module_init) return true;
    const std::string path = module_path();
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        message(0, "mqtt: cannot load the MQTT module %s: %s", path.c_str(), dlerror());
        return false;
    }
    module_init = reinterpret_cast<int (*)(void)>(dlsym(handle, MQTT_MODULE_INIT));
    module_exit = reinterpret_cast<void (*)(void)>(dlsym(handle, MQTT_MODULE_EXIT));
    if (module_init && module_exit) return true;
    message(0, "mqtt: %s is not the MQTT module of this version", path.c_str());
    module_init = nullptr;
    module_exit = nullptr;
    return false;
}

// Without the section the functions still exist, so an expression that
// names them compiles, and the first call says what is missing.
void report(const char *name)
{
    if (reported) return;
    reported = true;
    message(0, "mqtt: %s needs a 'Plugin MQTT' section (with the broker's Host and Port) in %s; it gives nothing", name,
            cfg_source());
}

void no_value(RESULT *result, RESULT *)
{
    report("mqtt::value");
    result_string(result, "");
}

void no_age(RESULT *result, RESULT *)
{
    report("mqtt::age");
    result_number(result, -1);
}

void no_json(RESULT *result, RESULT *, RESULT *)
{
    report("mqtt::json");
    result_string(result, "");
}

void no_publish(RESULT *result, int, RESULT *[])
{
    report("mqtt::publish");
    result_number(result, 0);
}

const PLUGIN_FUNCTION absent[] = {
    {.name = "mqtt::value", .func = no_value},
    {.name = "mqtt::age", .func = no_age},
    {.name = "mqtt::json", .func = no_json},
    {.name = "mqtt::publish", .func = no_publish},
};

}  // namespace

// Only a configuration with the section loads the module, and with it the
// client library, TLS and their memory.
int plugin_init_mqtt(void)
{
    if (!cfg_section_present(Section)) return AddFunctions(absent);
    if (!load()) {
        reported = true;
        return AddFunctions(absent);
    }
    started = true;
    return module_init();
}

void plugin_exit_mqtt(void)
{
    if (started) module_exit();
    started = false;
    reported = false;
}
