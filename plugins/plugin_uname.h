// uname(field): a field of the system identification.
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"
