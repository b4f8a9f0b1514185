#include "expr/plugin.h"

#include "expr/symbols.h"

#include <cstdio>

namespace {

// One entry per plugin, in start order. The general-purpose libraries
// (late_exit) end after the data sources, in the same relative order. A
// plugin not built yet has null operations and is only listed.
struct PLUGIN {
    const char *name;
    int (*init)(void) = nullptr;
    void (*exit)(void) = nullptr;
    bool late_exit = false;
};

const PLUGIN Plugins[] = {
    {.name = "cfg", .init = plugin_init_cfg, .exit = plugin_exit_cfg, .late_exit = true},
    {.name = "math", .init = plugin_init_math, .exit = plugin_exit_math, .late_exit = true},
    {.name = "string", .init = plugin_init_string, .exit = plugin_exit_string, .late_exit = true},
    {.name = "test", .init = plugin_init_test, .exit = plugin_exit_test, .late_exit = true},
    {.name = "time", .init = plugin_init_time, .exit = plugin_exit_time, .late_exit = true},
    {.name = "apm"},
    {.name = "cpuinfo"},
    {.name = "diskstats"},
    {.name = "exec"},
    {.name = "fifo"},
    {.name = "file"},
    {.name = "i2c_sensors"},
    {.name = "loadavg"},
    {.name = "meminfo"},
    {.name = "netdev"},
    {.name = "netinfo"},
    {.name = "proc_stat"},
    {.name = "statfs"},
    {.name = "uname"},
    {.name = "uptime"},
};

void plugin_exit_pass(bool late)
{
    for (const PLUGIN &plugin : Plugins)
        if (plugin.late_exit == late && plugin.exit) plugin.exit();
}

}  // namespace

int plugin_init(void)
{
    // A plugin that fails reports on its own; the others still start.
    for (const PLUGIN &plugin : Plugins)
        if (plugin.init) plugin.init();
    return 0;
}

void plugin_exit(void)
{
    plugin_exit_pass(false);
    plugin_exit_pass(true);
    DeleteFunctions();
    DeleteVariables();
}

int plugin_list(void)
{
    printf("available plugins:\n  ");
    const char *separator = "";
    for (const PLUGIN &plugin : Plugins) {
        printf("%s%s", separator, plugin.name);
        separator = ", ";
    }
    printf("\n");
    return 0;
}
