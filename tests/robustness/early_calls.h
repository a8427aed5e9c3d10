/* Calls made before the library's initialisation: by a .preinit_array
 * function, or by the constructor of a library the loader initialises first.
 * Sixteen threads make the process's first calls at the same moment; the
 * program's main later makes each call again and compares every result. */
#ifndef YARVO_EARLY_CALLS_H
#define YARVO_EARLY_CALLS_H

/* Starts the threads, lets them decode and waits for them. */
void make_early_calls(void);

/* Makes each call again and reports every result that differs; 0 when none. */
int compare_with_later_calls(void);

#endif
