/* Reads the library's section headers from its file and finds where the
 * loader put them through the link map, so that the addresses dlsym and the
 * exported pointers give can be placed in .opd, .text and .got. */
#define _GNU_SOURCE
#include "elfv1_descriptors.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

struct range {
  uintptr_t start, end; /* loaded addresses, end exclusive */
};

/* On ELFv1 a function pointer holds the address of such a descriptor, three doublewords or 24
   bytes, and not the address of code. */
struct opd_entry {
  uintptr_t code;
  uintptr_t toc;
  uintptr_t environment;
};

/* The size is compared with the room left, so no sum can overflow, and the subtraction cannot wrap
   because address <= end is tested first. For a range of 0x1000 to 0x1018 and size 24, 0x1000
   passes and 0x1008 fails with 16 bytes left. */
static int contains(struct range r, uintptr_t address, size_t size) {
  return address >= r.start && address <= r.end && size <= r.end - address;
}

/* l_addr is what the loader added to the file's addresses. A result of 0 stands for failure, and
   check_function_descriptor stops on it. */
static uintptr_t load_base(void *handle) {
  struct link_map *map = NULL;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == NULL) return 0;
  return (uintptr_t)map->l_addr;
}

/* The file is the platform's own kind of ELF, so its headers read as the
 * native structures. */
static int read_at(FILE *file, long offset, void *into, size_t size) {
  return fseek(file, offset, SEEK_SET) == 0 && fread(into, size, 1, file) == 1;
}

/* A section name: at most `size - 1` characters, fewer near the file's end. */
static int read_name(FILE *file, long offset, char *into, size_t size) {
  if (fseek(file, offset, SEEK_SET) != 0) return 0;
  const size_t got = fread(into, 1, size - 1, file);
  into[got] = '\0';
  return got != 0;
}

/* Goes from the ELF header to the section holding the names, then compares each section's name in
   turn. A failed read clears `readable`, which ends the loop and still reaches the fclose. */
static int find_section(const char *path, uintptr_t base, const char *name,
                        struct range *out) {
  FILE *file = fopen(path, "rb");
  if (file == NULL) return 0;
  Elf64_Ehdr header;
  Elf64_Shdr names, section;
  /* The second read needs the header from the first, so the order of the && counts. The cast keeps
     the product of two 16-bit fields from being computed as int. */
  int readable = read_at(file, 0, &header, sizeof header) &&
              read_at(file, (long)(header.e_shoff + header.e_shstrndx *
                                                        (uint64_t)header.e_shentsize),
                      &names, sizeof names);
  char section_name[32];
  for (unsigned i = 0; readable && i < header.e_shnum; ++i) {
    readable = read_at(file, (long)(header.e_shoff + i * (uint64_t)header.e_shentsize),
                    &section, sizeof section) &&
            read_name(file, (long)(names.sh_offset + section.sh_name),
                      section_name, sizeof section_name);
    if (readable && strcmp(section_name, name) == 0) {
      out->start = base + section.sh_addr;
      out->end = out->start + section.sh_size;
      fclose(file);
      return 1;
    }
  }
  fclose(file);
  return 0;
}

const char *check_function_descriptor(void *handle, const char *library_path,
                                      const char *name) {
  /* One buffer serves all calls: the next failure overwrites the message, and the caller must not
     free it. */
  static char problem[256];
  const uintptr_t base = load_base(handle);
  struct range opd, text, got;
  if (base == 0) return "no link map for the library";
  if (!find_section(library_path, base, ".opd", &opd) ||
      !find_section(library_path, base, ".text", &text) ||
      !find_section(library_path, base, ".got", &got))
    return "the library has no .opd, .text or .got section";

  const uintptr_t address = (uintptr_t)dlsym(handle, name);
  const struct opd_entry *entry = (const struct opd_entry *)address;
  const char *what = NULL;
  Dl_info info;
  /* The .opd check comes first because the later branches read through `entry`; a null from dlsym
     is also meant to stop here. The 4 is the length of one instruction. With .got at 0x20000 the
     TOC pointer has to be 0x28000. */
  if (!contains(opd, address, sizeof *entry) || address % 8 != 0)
    what = "is not an entry of .opd";
  else if (!contains(text, entry->code, 4))
    what = "holds a code address outside .text";
  else if (entry->toc != got.start + 0x8000)
    what = "holds a TOC pointer other than the library's";
  else if (dladdr(entry, &info) == 0 || info.dli_sname == NULL ||
           strcmp(info.dli_sname, name) != 0 || info.dli_saddr != (void *)entry)
    what = "is not what dladdr names after the function";
  if (what == NULL) return NULL;
  snprintf(problem, sizeof problem, "%s at %#lx %s", name,
           (unsigned long)address, what);
  return problem;
}

struct relro_search {
  uintptr_t base;
  struct range relro;
  int found;
};

static int find_relro(struct dl_phdr_info *object, size_t size, void *data) {
  struct relro_search *search = data;
  (void)size;
  if ((uintptr_t)object->dlpi_addr != search->base) return 0;
  for (int i = 0; i < object->dlpi_phnum; ++i) {
    const ElfW(Phdr) *segment = &object->dlpi_phdr[i];
    if (segment->p_type != PT_GNU_RELRO) continue;
    search->relro.start = search->base + segment->p_vaddr;
    search->relro.end = search->relro.start + segment->p_memsz;
    search->found = 1;
  }
  /* Non-zero ends the walk over the loaded objects, even if this one has no RELRO segment; `found`
     then stays 0 and the caller reports it. */
  return 1;
}

const char *check_read_only_after_relocation(void *handle, const void *object) {
  struct relro_search search = {load_base(handle), {0, 0}, 0};
  dl_iterate_phdr(find_relro, &search);
  if (!search.found) return "the library has no RELRO segment";
  if (!contains(search.relro, (uintptr_t)object, sizeof(void *)))
    return "the exported pointer lies outside the RELRO segment";
  return NULL;
}
