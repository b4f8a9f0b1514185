// Interface counters from /proc/net/dev: netdev(regex, column, delay) and
// netdev::fast(name, column, delay). Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"

// Test seam: read path instead of /proc/net/dev from the next open on;
// null restores the system file.
void plugin_netdev_set_path(const char *path);
