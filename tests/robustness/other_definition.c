/* Another definition of yarvo's names.  Linked into an executable that
 * exports it, it is a host's own decode_instructions_virtual that forwards
 * to yarvo.  Built with OTHER_PLUGIN it is another plugin with the same
 * interface (a disassembler for another machine, say): the same four names
 * and its own code behind them, which writes no text. */
#include "other_definition.h"

#include <stddef.h>

int other_definition_entries;
decode_instructions_virtual_ftype other_definition_forwards_to;
static int depth;

uint64_t decode_instructions_virtual(uint64_t start_va, uint64_t end_va,
                                     const unsigned char *buffer,
                                     uint64_t length,
                                     decode_event_fn event_callback,
                                     void *event_stream,
                                     decode_print_fn printf_callback,
                                     void *printf_stream, const char *options,
                                     int newline) {
  ++other_definition_entries;
  if (other_definition_forwards_to == NULL || depth > 0) return 0;
  ++depth;
  const uint64_t stop = other_definition_forwards_to(
      start_va, end_va, buffer, length, event_callback, event_stream,
      printf_callback, printf_stream, options, newline);
  --depth;
  return stop;
}

#ifdef OTHER_PLUGIN
uint64_t decode_instructions(const unsigned char *start,
                             const unsigned char *end,
                             decode_event_fn event_callback, void *event_stream,
                             decode_print_fn printf_callback,
                             void *printf_stream, const char *options) {
  (void)start, (void)end, (void)event_callback, (void)event_stream;
  (void)printf_callback, (void)printf_stream, (void)options;
  ++other_definition_entries;
  return 0;
}

const decode_instructions_virtual_ftype decode_func_virtual_address =
    &decode_instructions_virtual;
const decode_instructions_ftype decode_func_address = &decode_instructions;
#endif
