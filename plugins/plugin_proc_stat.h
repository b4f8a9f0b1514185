// Kernel statistics from /proc/stat: proc_stat(key[, delay]),
// proc_stat::cpu(which, delay) and proc_stat::disk(device, field, delay).
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"

// Test seam: read path instead of /proc/stat from the next open on (after
// plugin exit); null restores the system file.
void plugin_proc_stat_set_path(const char *path);
