/* A C host: loads the library with dlopen(RTLD_NOW), finds the entry points
 * through the exported pointers, and decodes a block through both.  Built
 * with YARVO_ELFV1_HOST (tests/platform), it also checks that those pointers
 * are ELFv1 function descriptors of the library. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "c_host_support.h"
#include "yarvo.h"
#ifdef YARVO_ELFV1_HOST
#include "elfv1_descriptors.h"
#endif

static int events;

static void *count_event(void *stream, const char *event, void *arg) {
  (void)stream;
  (void)event;
  (void)arg;
  ++events;
  return NULL;
}

#ifdef YARVO_ELFV1_HOST
/* A check that returns null when it holds, or what is wrong. */
#define CHECK_PASSES(check)                                      \
  do {                                                           \
    const char *problem = (check);                               \
    if (problem != NULL) {                                       \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, problem); \
      return 1;                                                  \
    }                                                            \
  } while (0)
#endif

int main(int argc, char **argv) {
  CHECK(argc == 2);
  void *handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) fprintf(stderr, "%s\n", dlerror());
  CHECK(handle != NULL);

  const decode_instructions_virtual_ftype *virtual_entry =
      (const decode_instructions_virtual_ftype *)dlsym(
          handle, "decode_func_virtual_address");
  const decode_instructions_ftype *entry =
      (const decode_instructions_ftype *)dlsym(handle, "decode_func_address");
  CHECK(virtual_entry != NULL && entry != NULL);
  /* The pointers hold what dlsym gives for the functions themselves (under
   * ELFv1, the functions' descriptors). */
  void *virtual_function = dlsym(handle, "decode_instructions_virtual");
  void *function = dlsym(handle, "decode_instructions");
  CHECK(memcmp(virtual_entry, &virtual_function, sizeof virtual_function) == 0);
  CHECK(memcmp(entry, &function, sizeof function) == 0);
#ifdef YARVO_ELFV1_HOST
  CHECK_PASSES(check_function_descriptor(handle, argv[1],
                                         "decode_instructions_virtual"));
  CHECK_PASSES(check_function_descriptor(handle, argv[1], "decode_instructions"));
  CHECK_PASSES(check_read_only_after_relocation(handle, virtual_entry));
  CHECK_PASSES(check_read_only_after_relocation(handle, entry));
#endif

  static const unsigned char code[] = {0x7c, 0x08, 0x02, 0xa6,  /* mflr r0 */
                                       0x4e, 0x80, 0x00, 0x20}; /* blr */
  uint64_t stop = (*virtual_entry)(0x1000, 0x1008, code, sizeof code,
                                   count_event, NULL, append_text, NULL, NULL, 1);
  CHECK(stop == 0x1008);
  CHECK(strcmp(text, "mflr    r0\nblr\n") == 0);
  CHECK(events == 6); /* insns, mach, insn, /insn, insn, /insn */

  clear_text();
  stop = (*entry)(code, code + sizeof code, count_event, NULL, append_text,
                  NULL, NULL);
  CHECK(stop == (uint64_t)(uintptr_t)(code + sizeof code));
  CHECK(strcmp(text, "mflr    r0blr") == 0);

  CHECK(dlclose(handle) == 0);
  puts("c host: ok");
  return 0;
}
