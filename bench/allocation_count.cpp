// The counting allocator of the benchmark binary.
#include "bench/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Replaces the process's allocation functions with counting ones and hands out the totals. Each
// counted call adds one to a shared atomic and passes the request on, so callers read
// allocations() before and after a stretch of work and subtract. Where malloc is counted, operator
// new raises both totals because it allocates through malloc.
std::atomic<uint64_t> g_news{0};
std::atomic<uint64_t> g_mallocs{0};

}  // namespace

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define BENCH_COUNTS_MALLOC 1
// glibc's own entry points, to which the counting ones hand over.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

// Calling malloc or dlsym here would recurse, so the request goes straight to glibc's own entry
// point.
extern "C" void* malloc(size_t size) {
  g_mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  g_mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* old, size_t size) {
  g_mallocs.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(old, size);
}
#endif

void* operator new(size_t size) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  // A zero size becomes one byte, since malloc(0) may return null and that would be taken for a
  // failure.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace bench {

AllocationCount allocations() {
  return {g_news.load(std::memory_order_relaxed), g_mallocs.load(std::memory_order_relaxed)};
}

bool counts_mallocs() {
#if defined(BENCH_COUNTS_MALLOC)
  return true;
#else
  return false;
#endif
}

}  // namespace bench
