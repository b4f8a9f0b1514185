// Counts every heap allocation of the process, so a benchmark can show that
// a steady-state update allocates nothing.
#pragma once
#include <cstdint>

uint64_t alloc_count(void);   // operator new and malloc calls so far
