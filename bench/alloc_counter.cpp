#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <new>

namespace {
std::atomic<uint64_t> allocations{0};
}

uint64_t alloc_count(void)
{
    return allocations.load(std::memory_order_relaxed);
}

// The expression language and the stores allocate with malloc as well as
// new, so both are counted.
extern "C" void *__libc_malloc(size_t size);

extern "C" void *malloc(size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *operator new(size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    void *p = __libc_malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void operator delete(void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
