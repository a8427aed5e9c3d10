/* Shared by the plain C hosts: a check that makes main fail, and a text
 * callback that collects everything written into one buffer. */
#ifndef YARVO_C_HOST_SUPPORT_H
#define YARVO_C_HOST_SUPPORT_H

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define CHECK(cond)                                                     \
  do {                                                                  \
    if (!(cond)) {                                                      \
      fprintf(stderr, "%s:%d: %s failed\n", __FILE__, __LINE__, #cond); \
      return 1;                                                         \
    }                                                                   \
  } while (0)

static char text[256];
static size_t text_length;

static inline int append_text(void *stream, const char *format, ...) {
  va_list args;
  (void)stream;
  va_start(args, format);
  int n = vsnprintf(text + text_length, sizeof text - text_length, format, args);
  va_end(args);
  if (n > 0 && (size_t)n < sizeof text - text_length) text_length += (size_t)n;
  return n;
}

static inline void clear_text(void) {
  text_length = 0;
  text[0] = '\0';
}

#endif
