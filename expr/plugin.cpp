#include "expr/plugin.h"

#include "expr/event.h"
#include "expr/symbols.h"

#include <cstdio>

namespace {

// One entry per plugin, in start order. The general-purpose libraries
// (late_exit) end after the data sources, in the same relative order.
struct PLUGIN {
    const char *name;
    int (*init)(void);
    void (*exit)(void);
    bool late_exit = false;
};

const PLUGIN Plugins[] = {
    {.name = "cfg", .init = plugin_init_cfg, .exit = plugin_exit_cfg, .late_exit = true},
    {.name = "math", .init = plugin_init_math, .exit = plugin_exit_math, .late_exit = true},
    {.name = "string", .init = plugin_init_string, .exit = plugin_exit_string, .late_exit = true},
    {.name = "test", .init = plugin_init_test, .exit = plugin_exit_test, .late_exit = true},
    {.name = "time", .init = plugin_init_time, .exit = plugin_exit_time, .late_exit = true},
    {.name = "apm", .init = plugin_init_apm, .exit = plugin_exit_apm},
    {.name = "cpuinfo", .init = plugin_init_cpuinfo, .exit = plugin_exit_cpuinfo},
    {.name = "diskstats", .init = plugin_init_diskstats, .exit = plugin_exit_diskstats},
    {.name = "exec", .init = plugin_init_exec, .exit = plugin_exit_exec},
    {.name = "fifo", .init = plugin_init_fifo, .exit = plugin_exit_fifo},
    {.name = "file", .init = plugin_init_file, .exit = plugin_exit_file},
    {.name = "i2c_sensors", .init = plugin_init_i2c_sensors, .exit = plugin_exit_i2c_sensors},
    {.name = "loadavg", .init = plugin_init_loadavg, .exit = plugin_exit_loadavg},
    {.name = "meminfo", .init = plugin_init_meminfo, .exit = plugin_exit_meminfo},
    {.name = "netdev", .init = plugin_init_netdev, .exit = plugin_exit_netdev},
    {.name = "netinfo", .init = plugin_init_netinfo, .exit = plugin_exit_netinfo},
    {.name = "proc_stat", .init = plugin_init_proc_stat, .exit = plugin_exit_proc_stat},
    {.name = "statfs", .init = plugin_init_statfs, .exit = plugin_exit_statfs},
    {.name = "uname", .init = plugin_init_uname, .exit = plugin_exit_uname},
    {.name = "uptime", .init = plugin_init_uptime, .exit = plugin_exit_uptime},
    {.name = "mqtt", .init = plugin_init_mqtt, .exit = plugin_exit_mqtt},
};

void plugin_exit_pass(bool late)
{
    for (const PLUGIN &plugin : Plugins)
        if (plugin.late_exit == late) plugin.exit();
}

}  // namespace

int plugin_init(void)
{
    // A plugin that fails reports on its own; the others still start.
    for (const PLUGIN &plugin : Plugins) plugin.init();
    return 0;
}

void plugin_exit(void)
{
    plugin_exit_pass(false);
    plugin_exit_pass(true);
    event_exit();  // its sources name the functions about to go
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
