/*
 * yarvo-dump: an example host.  Loads libyarvo with dlopen, takes the entry
 * point from the exported pointer decode_func_virtual_address, and prints the
 * PowerPC code of a raw file, one instruction a line, at the virtual address
 * the user gives.
 *
 *   yarvo-dump [-l LIBRARY] [-o OPTIONS] [-n MAX_BYTES] FILE START_ADDRESS
 */
#include <dlfcn.h>
#include <errno.h>
#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "yarvo.h"

#ifndef YARVO_LIBRARY_PATH
#define YARVO_LIBRARY_PATH "libyarvo.so"
#endif

/* Each instruction line starts with its address, as objdump prints it. */
static void *on_event(void *stream, const char *event, void *arg) {
  uintptr_t value = (uintptr_t)arg;
  if (strcmp(event, "insn") == 0) {
    fprintf((FILE *)stream, "%8" PRIxPTR ":\t", value);
  } else if (strcmp(event, "addr/") == 0) {
    /* Branch targets in objdump's form rather than 0x and 16 digits. */
    fprintf((FILE *)stream, "%" PRIxPTR, value);
    return stream;
  } else if (strcmp(event, "/insns") == 0) {
    fprintf((FILE *)stream, "\n(decoding stopped at 0x%" PRIxPTR ")\n", value);
  }
  return NULL;
}

static int on_text(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int written = vfprintf((FILE *)stream, format, args);
  va_end(args);
  return written;
}

static unsigned char *read_file(const char *path, uint64_t *length) {
  FILE *in = fopen(path, "rb");
  if (in == NULL) return NULL;
  unsigned char *bytes = NULL;
  size_t size = 0, capacity = 0;
  for (;;) {
    if (size == capacity) {
      capacity = capacity ? capacity * 2 : 65536;
      unsigned char *grown = realloc(bytes, capacity);
      if (grown == NULL) { free(bytes); fclose(in); return NULL; }
      bytes = grown;
    }
    size_t got = fread(bytes + size, 1, capacity - size, in);
    if (got == 0) break;
    size += got;
  }
  fclose(in);
  *length = size;
  return bytes;
}

/* strtoull alone takes a sign, leading blanks and trailing text, and
   saturates on overflow: each would quietly decode somewhere else. */
static int parse_u64(const char *what, const char *text, uint64_t *value) {
  char *end;
  errno = 0;
  unsigned long long parsed = strtoull(text, &end, 0);
  if (text[0] < '0' || text[0] > '9' || *end != '\0') {
    fprintf(stderr, "yarvo-dump: %s: '%s' is not a whole number\n", what, text);
    return 0;
  }
  if (errno == ERANGE) {
    fprintf(stderr, "yarvo-dump: %s: '%s' does not fit in 64 bits\n", what,
            text);
    return 0;
  }
  *value = parsed;
  return 1;
}

static int usage(void) {
  fprintf(stderr, "usage: yarvo-dump [-l LIBRARY] [-o OPTIONS] [-n MAX_BYTES] "
                  "FILE START_ADDRESS\n");
  return 2;
}

int main(int argc, char **argv) {
  const char *library = YARVO_LIBRARY_PATH;
  const char *options = NULL;
  uint64_t max_bytes = UINT64_MAX;
  int opt;
  while ((opt = getopt(argc, argv, "l:o:n:")) != -1) {
    switch (opt) {
      case 'l': library = optarg; break;
      case 'o': options = optarg; break;
      case 'n':
        if (!parse_u64("MAX_BYTES", optarg, &max_bytes)) return usage();
        break;
      default: return usage();
    }
  }
  if (argc - optind != 2) return usage();
  uint64_t start;
  if (!parse_u64("START_ADDRESS", argv[optind + 1], &start)) return usage();

  void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) {
    fprintf(stderr, "yarvo-dump: %s\n", dlerror());
    return 1;
  }
  const decode_instructions_virtual_ftype *entry =
      (const decode_instructions_virtual_ftype *)dlsym(
          handle, "decode_func_virtual_address");
  if (entry == NULL) {
    fprintf(stderr, "yarvo-dump: %s\n", dlerror());
    return 1;
  }

  uint64_t length = 0;
  unsigned char *code = read_file(argv[optind], &length);
  if (code == NULL) {
    perror(argv[optind]);
    return 1;
  }
  if (length > max_bytes) length = max_bytes;

  /* Addresses end at 0xffffffffffffffff: bytes beyond it have none and are
     dropped, and an end of 2^64 is passed as 0xffffffffffffffff (the library
     still decodes an instruction that covers the last byte). */
  uint64_t wanted = length, end = start + length;
  int to_top = start != 0 && length >= 0 - start;
  if (to_top) {
    if (length > 0 - start) {
      fprintf(stderr, "yarvo-dump: the range is cut at the top of the "
                      "address space\n");
      length = 0 - start;
    }
    end = UINT64_MAX;
  }

  uint64_t stop = (*entry)(start, end, code, length, on_event, stdout,
                           on_text, stdout, options, 1);
  uint64_t decoded = stop - start;
  /* Reaching the top gives 0xffffffffffffffff too.  PowerPC instructions are
     an even number of bytes long, so from an even start that result means
     the top was reached, and from an odd one it is where decoding stopped. */
  if (to_top && stop == UINT64_MAX && start % 2 == 0) decoded = length;
  fprintf(stderr, "yarvo-dump: %" PRIu64 " bytes decoded\n", decoded);
  free(code);
  dlclose(handle);
  return decoded == wanted ? 0 : 1;
}
