// loadavg(index): the 1-, 5- or 15-minute load average from /proc/loadavg.
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"

// Test seam: read path instead of /proc/loadavg from the next open on;
// null restores the system file.
void plugin_loadavg_set_path(const char *path);
