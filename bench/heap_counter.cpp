// The process's malloc, calloc, realloc and free, forwarded to glibc's own
// and counted while a tally runs.  The library's shared object binds its
// allocator calls dynamically, so its calls land here too.
#include "heap_counter.h"

#include <malloc.h>

#include <cstddef>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void __libc_free(void *pointer);
}

namespace {

bool counting = false;
yarvo_bench::heap_tally tally;

void count_allocation(void *pointer) {
  if (!counting || pointer == nullptr) return;
  ++tally.allocations;
  const size_t usable = malloc_usable_size(pointer);
  tally.bytes_allocated += usable;
  tally.bytes_held += static_cast<int64_t>(usable);
}

void count_free(void *pointer) {
  if (!counting || pointer == nullptr) return;
  ++tally.frees;
  tally.bytes_held -= static_cast<int64_t>(malloc_usable_size(pointer));
}

}  // namespace

extern "C" void *malloc(size_t size) {
  void *pointer = __libc_malloc(size);
  count_allocation(pointer);
  return pointer;
}

extern "C" void *calloc(size_t count, size_t size) {
  void *pointer = __libc_calloc(count, size);
  count_allocation(pointer);
  return pointer;
}

// A resize moves bytes but makes no new block: only the bytes are counted.
extern "C" void *realloc(void *pointer, size_t size) {
  if (pointer == nullptr) return malloc(size);
  const size_t before = counting ? malloc_usable_size(pointer) : 0;
  void *moved = __libc_realloc(pointer, size);
  if (counting && moved != nullptr) {
    const size_t after = malloc_usable_size(moved);
    tally.bytes_held += static_cast<int64_t>(after) - static_cast<int64_t>(before);
    if (after > before) tally.bytes_allocated += after - before;
  }
  return moved;
}

extern "C" void free(void *pointer) {
  count_free(pointer);
  __libc_free(pointer);
}

namespace yarvo_bench {

void start_heap_tally() {
  tally = heap_tally{};
  counting = true;
}

heap_tally stop_heap_tally() {
  counting = false;
  return tally;
}

}  // namespace yarvo_bench
