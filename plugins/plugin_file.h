// file::readline(path, n): one line of a text file, read afresh each call.
// Started and ended by the plugin registry.
#pragma once
#include "expr/plugin.h"
