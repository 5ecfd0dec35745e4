#pragma once
// Counts every heap allocation of a benchmark program by replacing the global operator new.
// Include it from exactly one source file of each benchmark program.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace ondrivel::bench {
inline std::atomic<std::size_t> allocations{0};
}  // namespace ondrivel::bench

// Kept out of line: once inlined, gcc pairs the malloc and the free across new and delete
// and reports a mismatch that is not there.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ondrivel::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
