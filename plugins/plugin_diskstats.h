// Disk counters from /proc/diskstats: diskstats(regex, column, delay).
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"

// Test seam: read path instead of /proc/diskstats from the next open on;
// null restores the system file.
void plugin_diskstats_set_path(const char *path);
