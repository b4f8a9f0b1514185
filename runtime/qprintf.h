// Bounded printf for keys, section names and short numbers: knows %s %d %u %x
// with optional 0 flag and width, never writes past size. Used everywhere a
// key or section name is built.
#pragma once
#include <cstddef>

// Characters written, not counting the NUL; always NUL-terminated (size >= 1).
int qprintf(char *str, size_t size, const char *format, ...);
