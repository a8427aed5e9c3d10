// A host making many calls of every kind: the heap in use after them is what
// it was before them (libopcodes' set-up allocates a record per call, which
// the call must release).  Usage: yarvo_heap_flat [calls]; the valgrind stage
// runs it with fewer calls.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "yarvo.h"

namespace {

constexpr uint64_t base = 0x10000000;

// mflr r0; pli r3,0; beq .-16; vaddubm v0,v0,v0; blr
const unsigned char code[] = {0x7c, 0x08, 0x02, 0xa6, 0x06, 0x00, 0x00, 0x00,
                              0x38, 0x60, 0x00, 0x00, 0x41, 0x82, 0xff, 0xf0,
                              0x10, 0x00, 0x00, 0x00, 0x4e, 0x80, 0x00, 0x20};
constexpr uint64_t code_size = sizeof code;

unsigned long events_seen;
unsigned long texts_seen;

void *count_event(void *, const char *, void *) {
  ++events_seen;
  return nullptr;
}

void *claim_addresses(void *, const char *event, void *) {
  ++events_seen;
  return event[0] == 'a' ? &events_seen : nullptr;
}

int count_text(void *, const char *, ...) {
  ++texts_seen;
  return 0;
}

FILE *null_file;

// One call of each kind a host makes.
void call_of_kind(unsigned kind) {
  const decode_print_fn c_fprintf = reinterpret_cast<decode_print_fn>(&fprintf);
  switch (kind) {
    case 0:  // plain decoding
      decode_instructions_virtual(base, base + code_size, code, code_size,
                                  count_event, nullptr, count_text, nullptr,
                                  nullptr, 1);
      break;
    case 1:  // other machines and dialects
      decode_instructions_virtual(base, base + code_size, code, code_size,
                                  claim_addresses, nullptr, count_text, nullptr,
                                  "mach=powerpc:e500,spe,32", 0);
      break;
    case 2:
      decode_instructions_virtual(base, base + code_size, code, code_size,
                                  count_event, nullptr, count_text, nullptr,
                                  "mach=powerpc:vle,vle,raw", 0);
      break;
    case 3:  // a failed set-up and its complaint
      decode_instructions_virtual(base, base + code_size, code, code_size,
                                  count_event, nullptr, count_text, nullptr,
                                  "mach=nosuch%s", 0);
      break;
    case 4:  // help, its option list on the text stream
      decode_instructions_virtual(base, base + code_size, code, code_size,
                                  count_event, nullptr, c_fprintf, null_file,
                                  "help,power10", 0);
      break;
    case 5:  // the library's own writers, XML events included
      decode_instructions_virtual(base, base + code_size, code, code_size,
                                  nullptr, null_file, nullptr, null_file,
                                  "mach=rs6000:6000", 1);
      break;
    case 6:  // a range past the buffer: the disassembler stops
      decode_instructions_virtual(base, base + 2 * code_size, code, code_size,
                                  count_event, nullptr, count_text, nullptr,
                                  "altivec", 0);
      break;
    case 7:  // unknown options: libopcodes warns on standard error
      decode_instructions_virtual(base, base + code_size, code, code_size,
                                  count_event, nullptr, count_text, nullptr,
                                  "nosuchoption,%n,yarvo-x", 0);
      break;
    case 8:  // reversed range, top of the address space, the older entry
      decode_instructions_virtual(base, base - 4, code, code_size, count_event,
                                  nullptr, count_text, nullptr, nullptr, 0);
      decode_instructions_virtual(UINT64_MAX - 7, UINT64_MAX, code, code_size,
                                  count_event, nullptr, count_text, nullptr,
                                  nullptr, 0);
      decode_instructions(code, code + code_size, count_event, nullptr,
                          count_text, nullptr, "64");
      break;
    default:  // help through a host callback: the option list on stderr
      decode_instructions_virtual(base, base + code_size, code, code_size,
                                  count_event, nullptr, count_text, nullptr,
                                  "help", 0);
      break;
  }
}
constexpr unsigned kinds = 10;

size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace

int main(int argc, char **argv) {
  const unsigned long calls =
      argc > 1 ? strtoul(argv[1], nullptr, 10) : 1000000;
  null_file = fopen("/dev/null", "w");
  // The warnings and option lists of the calls go nowhere.
  const int null_fd = open("/dev/null", O_WRONLY);
  const int saved_stderr = dup(2);
  dup2(null_fd, 2);

  for (unsigned kind = 0; kind < kinds; ++kind) call_of_kind(kind);  // warm up
  const size_t before = heap_in_use();
  for (unsigned long i = 0; i < calls; ++i)
    call_of_kind(static_cast<unsigned>(i % kinds));
  const size_t after = heap_in_use();

  dup2(saved_stderr, 2);
  close(saved_stderr);
  close(null_fd);
  fclose(null_file);
  fprintf(
      stderr,
      "%lu calls (%lu events, %lu text calls): heap in use %zu -> %zu bytes\n",
      calls, events_seen, texts_seen, before, after);
  if (after != before) {
    fprintf(stderr, "the heap grew by %zd bytes\n",
            static_cast<ssize_t>(after - before));
    return 1;
  }
  return 0;
}
