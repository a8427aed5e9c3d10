/* Another definition of yarvo's names, ahead of yarvo's own in the process's
 * global scope, that counts how often it is entered. */
#ifndef YARVO_OTHER_DEFINITION_H
#define YARVO_OTHER_DEFINITION_H

#include "yarvo.h"

/* Entries into the other definitions since the count was last cleared. */
extern int other_definition_entries;

/* When set, the other decode_instructions_virtual forwards its calls there;
 * entered again from inside such a call, it returns 0 instead of recursing
 * without end. */
extern decode_instructions_virtual_ftype other_definition_forwards_to;

#endif
