/*
 * yarvo-dump: an example host.  Loads libyarvo with dlopen, takes the entry
 * point from the exported pointer decode_func_virtual_address, and prints the
 * PowerPC code of a raw file, one instruction a line, at the virtual address
 * the user gives.
 *
 *   yarvo-dump [-l LIBRARY] [-o OPTIONS] [-n MAX_BYTES] FILE START_ADDRESS
 */
#include <dlfcn.h>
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
      case 'n': max_bytes = strtoull(optarg, NULL, 0); break;
      default: return usage();
    }
  }
  if (argc - optind != 2) return usage();
  uint64_t start = strtoull(argv[optind + 1], NULL, 0);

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

  uint64_t stop = (*entry)(start, start + length, code, length, on_event,
                           stdout, on_text, stdout, options, 1);
  fprintf(stderr, "yarvo-dump: %" PRIu64 " bytes decoded\n", stop - start);
  free(code);
  dlclose(handle);
  return stop == start + length ? 0 : 1;
}
