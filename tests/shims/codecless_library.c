/* Test-only: libarchive.so.13 as a build of it without bzip2 would be,
 * loaded in place of the real one (see missing_library.c): every call is
 * the real library's, linked beneath, but it says it has no bzip2 library,
 * as such a build does. A stream of it must then never reach libarchive,
 * which would hand it to an outside program. */
#include <stddef.h>

const char *archive_bzlib_version(void);
const char *archive_bzlib_version(void) { return NULL; }
