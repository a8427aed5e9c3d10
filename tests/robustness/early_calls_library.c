/* A library with no dependency on yarvo, initialised ahead of it: its
 * constructor makes the process's first calls, through the entry point the
 * executable's link brings into the global scope. */
#include "early_calls.h"

__attribute__((constructor)) static void call_before_yarvo_is_initialised(void) {
  make_early_calls();
}
