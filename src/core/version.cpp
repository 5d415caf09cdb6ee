/*
 * Returns the version as a static string literal that callers must not free.
 */
#include "velmora.h"

const char* vlm_get_version(void) { return "v2.0.2"; }
