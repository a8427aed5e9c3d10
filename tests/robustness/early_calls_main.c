/* The executable of both early hosts.  Built with EARLY_CALLS_PREINIT, its own
 * .preinit_array function makes the first calls, before any shared object's
 * initialiser; otherwise a library it links makes them from its constructor. */
#include "early_calls.h"

#ifdef EARLY_CALLS_PREINIT
static void call_before_any_initialiser(int argc, char **argv, char **envp) {
  (void)argc;
  (void)argv;
  (void)envp;
  make_early_calls();
}

__attribute__((section(".preinit_array"), used)) static void (
    *const early_entry)(int, char **, char **) = call_before_any_initialiser;
#endif

int main(void) { return compare_with_later_calls() == 0 ? 0 : 1; }
