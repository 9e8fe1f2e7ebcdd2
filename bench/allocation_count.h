// Counts the allocations the benchmark's process makes: every operator new,
// and (outside sanitizer builds, whose allocator stands in the way) every
// malloc, calloc and realloc, which includes pixman's, FreeType's and
// libpng's own.
#pragma once

#include <cstdint>

namespace bench {

struct AllocationCount {
  uint64_t news = 0;     // operator new calls
  uint64_t mallocs = 0;  // malloc, calloc and realloc calls (operator new's among them)
};

AllocationCount allocations();
// Whether mallocs are counted in this build.
bool counts_mallocs();

}  // namespace bench
