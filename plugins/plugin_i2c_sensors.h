// i2c_sensors(name): one reading of a hardware monitoring chip, from its
// sysfs files (one value each) or the older procfs files (several each).
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"

// Test seam: a directory that stands for "/" whenever a sensor file or
// directory is opened (messages still name the system paths); null or ""
// restores the real root.
void plugin_i2c_sensors_set_root(const char *root);
