// meminfo(name): a figure of /proc/meminfo in kB, without the unit.
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"

// Test seam: read path instead of /proc/meminfo from the next open on;
// null restores the system file.
void plugin_meminfo_set_path(const char *path);
