// file::readline(path, n): one line of a text file, read afresh each call
// from at most its first FILE_READ_LIMIT bytes. Started and ended by the
// plugin registry.
#pragma once
#include "expr/plugin.h"

#include <cstddef>

// A call never reads more, so a huge file costs no more than a small one.
constexpr size_t FILE_READ_LIMIT = 65536;
