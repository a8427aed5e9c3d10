/* Checks of the ELFv1 function-descriptor contract for a host that has loaded
 * the library with dlopen; each returns null when it holds, otherwise what
 * is wrong. */
#ifndef YARVO_ELFV1_DESCRIPTORS_H
#define YARVO_ELFV1_DESCRIPTORS_H

/* What dlsym gives for the function `name` is a descriptor in the library's
 * .opd: its code address lies in the library's .text and its TOC pointer is
 * the library's (.got + 0x8000). */
const char *check_function_descriptor(void *handle, const char *library_path,
                                      const char *name);

/* `object` lies in the library's RELRO segment, read-only once loaded. */
const char *check_read_only_after_relocation(void *handle, const void *object);

#endif
