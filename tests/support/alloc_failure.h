// Test support: makes large heap allocations fail on demand, so that a test
// can show how a module reports running out of memory. Linking this object
// replaces the global operator new/delete of the test binary.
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
