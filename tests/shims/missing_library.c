/* Test-only, preloaded into the program under test: the library named by
 * GAVREL_TEST_MISSING_LIBRARY can't be loaded, as on a machine without
 * it; dlerror() says so the way the loader does. With
 * GAVREL_TEST_LIBRARY_INSTEAD, a path, that library is loaded in its
 * place. Hooks dlopen(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

void *dlopen(const char *name, int flags)
{
    static void *(*real)(const char *, int);
    if (real == NULL) real = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
    const char *missing = getenv("GAVREL_TEST_MISSING_LIBRARY");
    const char *instead = getenv("GAVREL_TEST_LIBRARY_INSTEAD");
    if (name != NULL && missing != NULL && strcmp(name, missing) == 0)
        return real(instead != NULL ? instead : "/nonexistent/gavrel-test/missing.so", flags);
    return real(name, flags);
}
