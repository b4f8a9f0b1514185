// cpuinfo(name): a field of /proc/cpuinfo (the last processor's).
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"

// Test seam: read path instead of /proc/cpuinfo from the next open on;
// null restores the system file.
void plugin_cpuinfo_set_path(const char *path);
