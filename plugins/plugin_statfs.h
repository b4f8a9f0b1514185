// statfs(path, field): figures of the file system that holds path.
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"
