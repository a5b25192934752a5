/* Test-only, preloaded into the program under test: the library named by
 * GAVREL_TEST_MISSING_LIBRARY can't be loaded, as on a machine without
 * it; dlerror() says so the way the loader does. The function named by
 * GAVREL_TEST_MISSING_FUNCTION is not found in any library, as in an older
 * build of it; dlerror() says so too. Hooks dlopen() and dlsym(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

void *dlopen(const char *name, int flags)
{
    static void *(*real)(const char *, int);
    if (real == NULL) real = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
    const char *missing = getenv("GAVREL_TEST_MISSING_LIBRARY");
    if (name != NULL && missing != NULL && strcmp(name, missing) == 0) return real("/nonexistent/gavrel-test/missing.so", flags);
    return real(name, flags);
}

void *dlsym(void *library, const char *name)
{
    static void *(*real)(void *, const char *);
    if (real == NULL) real = (void *(*)(void *, const char *))dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34");
    if (real == NULL) real = (void *(*)(void *, const char *))dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5");
    const char *missing = getenv("GAVREL_TEST_MISSING_FUNCTION");
    if (missing != NULL && strcmp(name, missing) == 0) return real(library, "gavrel_test_missing_function");
    return real(library, name);
}
