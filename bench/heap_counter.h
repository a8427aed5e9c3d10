// Counts the heap calls a stretch of code makes, by interposing the C
// library's allocator for the whole benchmark process.
#pragma once

#include <cstdint>

namespace yarvo_bench {

struct heap_tally {
  uint64_t allocations;  // malloc, calloc and realloc of a null pointer
  uint64_t frees;        // free of a non-null pointer
  uint64_t bytes_allocated;
  int64_t bytes_held;    // allocated minus freed, in usable bytes
};

void start_heap_tally();
heap_tally stop_heap_tally();

}  // namespace yarvo_bench
