// Test support: makes large heap allocations fail on demand, to show how a
// module reports running out of memory. Linking it replaces the binary's
// global operator new/delete (plain and nothrow) with malloc/free.
#pragma once
#include <cstddef>

// While alive, every operator new of at least min_bytes on this thread throws
// std::bad_alloc; smaller allocations (message texts, containers of the
// tests) go through as usual.
class AllocFailure {
public:
    explicit AllocFailure(size_t min_bytes);
    ~AllocFailure();
    AllocFailure(const AllocFailure &) = delete;
    AllocFailure &operator=(const AllocFailure &) = delete;
};
