// uptime() and uptime(format): seconds since boot from /proc/uptime, as a
// number or formatted. Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"

#include <cstdint>

// The format rules of uptime(format): %d %h %H %m %M %s %S, "%%" is "%".
// The text lives in a buffer that the next call overwrites.
const char *struptime(uint32_t uptime, const char *format);

// Test seam: read path instead of /proc/uptime from the next open on;
// null restores the system file.
void plugin_uptime_set_path(const char *path);
