// The four contenders of the benchmark and the host they all write to.
//
// Each contender decodes one block per call, its set-up and release
// included: for the whole .text that is one set-up, for a small block one
// per block, for an empty range the set-up alone.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace yarvo_bench {

// What a host does with text: every text call is formatted into a line
// buffer with vsnprintf; a full buffer is handed on (here: counted) and
// reused.
struct host_text {
  char buffer[4096];
  size_t used;
  uint64_t handed_on;
};

int host_vprint(host_text *host, const char *format, va_list args);
extern "C" int host_print(void *stream, const char *format, ...);

struct code_block {
  const unsigned char *bytes;
  uint64_t length;
  uint64_t vma;
};

// Each returns the number of bytes decoded.
uint64_t library_decode(const code_block &block, host_text *host);
uint64_t raw_decode(const code_block &block, host_text *host);
uint64_t capstone_decode(const code_block &block, host_text *host);
uint64_t llvm_decode(const code_block &block, host_text *host);

// The once-per-process registration LLVM needs before its first context.
void initialise_llvm_targets();

}  // namespace yarvo_bench
