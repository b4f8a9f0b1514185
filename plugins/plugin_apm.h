// apm(field): battery state from the legacy APM interface, /proc/apm.
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"

// Test seam: read path instead of /proc/apm from the next open on; null
// restores the system file.
void plugin_apm_set_path(const char *path);
