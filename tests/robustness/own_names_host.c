/* Hosts in whose global scope another definition of yarvo's exported names
 * comes ahead of yarvo's own (other_definition.c).  yarvo's data symbols and
 * its older entry point must still lead to yarvo's own code, and the other
 * definition must never run for them.
 *
 *   own_names_host LIBYARVO OTHER_PLUGIN
 *     another plugin with the same interface is loaded RTLD_GLOBAL first,
 *     then yarvo RTLD_LOCAL;
 *   own_names_host LIBYARVO          (built with HOST_DEFINES_ENTRY_POINT)
 *     the executable exports decode_instructions_virtual itself, forwarding
 *     to yarvo through the pointer it finds on yarvo's handle.
 *
 * Each call is made through every way a host reaches yarvo: its two data
 * symbols, and both entry points looked up by name on its handle. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "c_host_support.h"
#include "other_definition.h"
#include "yarvo.h"

/* mflr r0; blr */
static const unsigned char code[] = {0x7c, 0x08, 0x02, 0xa6,
                                     0x4e, 0x80, 0x00, 0x20};

/* yarvo's own result and text for the block, through the newer form. */
static int decodes_virtually(decode_instructions_virtual_ftype entry) {
  clear_text();
  const uint64_t stop = entry(0x1000, 0x1008, code, sizeof code, NULL, NULL,
                              append_text, NULL, NULL, 1);
  if (stop != 0x1008 || strcmp(text, "mflr    r0\nblr\n") != 0) {
    fprintf(stderr, "newer form: stop %#llx, text \"%s\"\n",
            (unsigned long long)stop, text);
    return 0;
  }
  return 1;
}

/* The same through the older form, in place. */
static int decodes_in_place(decode_instructions_ftype entry) {
  clear_text();
  const uint64_t stop =
      entry(code, code + sizeof code, NULL, NULL, append_text, NULL, NULL);
  if (stop != (uint64_t)(uintptr_t)(code + sizeof code) ||
      strcmp(text, "mflr    r0blr") != 0) {
    fprintf(stderr, "older form: stop %#llx, text \"%s\"\n",
            (unsigned long long)stop, text);
    return 0;
  }
  return 1;
}

struct entry_points {
  decode_instructions_virtual_ftype virtual_pointer;
  decode_instructions_ftype pointer;
  decode_instructions_virtual_ftype virtual_by_name;
  decode_instructions_ftype by_name;
};

static int look_up(void *handle, struct entry_points *e) {
  const decode_instructions_virtual_ftype *virtual_pointer =
      (const decode_instructions_virtual_ftype *)dlsym(
          handle, "decode_func_virtual_address");
  const decode_instructions_ftype *pointer =
      (const decode_instructions_ftype *)dlsym(handle, "decode_func_address");
  void *virtual_function = dlsym(handle, "decode_instructions_virtual");
  void *function = dlsym(handle, "decode_instructions");
  CHECK(virtual_pointer != NULL && pointer != NULL);
  CHECK(virtual_function != NULL && function != NULL);
  e->virtual_pointer = *virtual_pointer;
  e->pointer = *pointer;
  memcpy(&e->virtual_by_name, &virtual_function, sizeof virtual_function);
  memcpy(&e->by_name, &function, sizeof function);
  return 0;
}

/* Every way in gives yarvo's own text and result, and the pointers hold what
 * dlsym gives for the functions on yarvo's handle. */
static int every_way_in_decodes(const struct entry_points *e) {
  CHECK(decodes_virtually(e->virtual_pointer));
  CHECK(decodes_virtually(e->virtual_by_name));
  CHECK(decodes_in_place(e->pointer));
  CHECK(decodes_in_place(e->by_name));
  CHECK(e->virtual_pointer == e->virtual_by_name);
  CHECK(e->pointer == e->by_name);
  return 0;
}

static void *open_library(const char *path, int mode) {
  void *handle = dlopen(path, mode);
  if (handle == NULL) fprintf(stderr, "%s\n", dlerror());
  return handle;
}

#ifndef HOST_DEFINES_ENTRY_POINT

int main(int argc, char **argv) {
  CHECK(argc == 3);
  void *other = open_library(argv[2], RTLD_NOW | RTLD_GLOBAL);
  CHECK(other != NULL);
  const int *other_entries =
      (const int *)dlsym(other, "other_definition_entries");
  CHECK(other_entries != NULL);
  void *yarvo = open_library(argv[1], RTLD_NOW | RTLD_LOCAL);
  CHECK(yarvo != NULL);

  struct entry_points e;
  CHECK(look_up(yarvo, &e) == 0);
  CHECK(every_way_in_decodes(&e) == 0);
  CHECK(*other_entries == 0);

  puts("own names, other plugin first: ok");
  return 0;
}

#else

int main(int argc, char **argv) {
  CHECK(argc == 2);
  void *yarvo = open_library(argv[1], RTLD_NOW | RTLD_LOCAL);
  CHECK(yarvo != NULL);
  struct entry_points e;
  CHECK(look_up(yarvo, &e) == 0);
  other_definition_forwards_to = e.virtual_pointer;

  /* Through the host's own function: entered once, for that call alone. */
  other_definition_entries = 0;
  CHECK(decodes_virtually(&decode_instructions_virtual));
  CHECK(other_definition_entries == 1);

  /* Straight to yarvo: the host's function is never entered. */
  other_definition_entries = 0;
  CHECK(every_way_in_decodes(&e) == 0);
  CHECK(other_definition_entries == 0);

  puts("own names, host exports the entry point: ok");
  return 0;
}

#endif
