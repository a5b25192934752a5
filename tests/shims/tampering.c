/* Test-only, preloaded into the program under test: does what an attacker
 * racing the program would do, once each.
 *
 * Right after the program has removed a file named
 * GAVREL_TEST_AFTER_REMOVING (a to z folded) with unlink or unlinkat:
 *   GAVREL_TEST_PLANT_LINK  a path: a hard link to it is made under the
 *                           removed file's name, in the same folder.
 *   GAVREL_TEST_SWAP_FOLDER and GAVREL_TEST_SWAP_TARGET: the folder is
 *                           renamed to its path with ".away" added, and a
 *                           symbolic link to the target takes its place.
 *
 * Right before the program opens a file named GAVREL_TEST_BEFORE_OPENING
 * (without O_DIRECTORY) through open or openat:
 *   GAVREL_TEST_REPLACE_WITH  a path: that file is renamed over it.
 *   GAVREL_TEST_WAIT_FOR      a path: the open waits until it is there (at
 *                             most a minute), so a test can look at the
 *                             program in the middle of its run.
 *
 * Writes "tampered N" into GAVREL_TEST_TAMPERING_REPORT at exit. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static long tampered_count;
static int removal_done;

static const char *last_part(const char *path)
{
    const char *cut = strrchr(path, '/');
    return cut == NULL ? path : cut + 1;
}

static void after_removing(int folder, const char *path)
{
    const char *trigger = getenv("GAVREL_TEST_AFTER_REMOVING");
    if (trigger == NULL || removal_done || strcasecmp(last_part(path), trigger) != 0) return;
    int saved = errno;
    const char *plant = getenv("GAVREL_TEST_PLANT_LINK");
    const char *swap = getenv("GAVREL_TEST_SWAP_FOLDER");
    const char *target = getenv("GAVREL_TEST_SWAP_TARGET");
    int done = 0;
    if (plant != NULL) done = linkat(AT_FDCWD, plant, folder, path, 0) == 0;
    if (swap != NULL && target != NULL) {
        char away[PATH_MAX];
        snprintf(away, sizeof away, "%s.away", swap);
        done = rename(swap, away) == 0 && symlink(target, swap) == 0;
    }
    removal_done = 1;
    if (done) tampered_count++;
    errno = saved;
}

static int opening_done;

static void before_opening(int folder, const char *path, int flags)
{
    const char *trigger = getenv("GAVREL_TEST_BEFORE_OPENING");
    const char *replacement = getenv("GAVREL_TEST_REPLACE_WITH");
    if (trigger == NULL || replacement == NULL || opening_done || (flags & O_DIRECTORY) ||
        strcasecmp(last_part(path), trigger) != 0)
        return;
    int saved = errno;
    opening_done = 1;
    if (renameat(AT_FDCWD, replacement, folder, path) == 0) tampered_count++;
    errno = saved;
}

static int waiting_done;

static void wait_before_opening(const char *path, int flags)
{
    const char *trigger = getenv("GAVREL_TEST_BEFORE_OPENING");
    const char *until = getenv("GAVREL_TEST_WAIT_FOR");
    if (trigger == NULL || until == NULL || waiting_done || (flags & O_DIRECTORY) ||
        strcasecmp(last_part(path), trigger) != 0)
        return;
    int saved = errno;
    waiting_done = 1;
    for (int tries = 0; tries < 6000 && access(until, F_OK) != 0; tries++) usleep(10000);
    tampered_count++;
    errno = saved;
}

static int opened(int folder, const char *path, int flags, mode_t mode)
{
    static int (*real)(int, const char *, int, ...);
    if (real == NULL) real = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
    wait_before_opening(path, flags);
    before_opening(folder, path, flags);
    return real(folder, path, flags, mode);
}

static mode_t mode_of(int flags, va_list arguments)
{
    return (flags & (O_CREAT | __O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return opened(AT_FDCWD, path, flags, mode);
}

int openat(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return opened(folder, path, flags, mode);
}

// The 64-bit names, which a program built with 64-bit offsets on a
// 32-bit target calls.
int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return opened(AT_FDCWD, path, flags | O_LARGEFILE, mode);
}

int openat64(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return opened(folder, path, flags | O_LARGEFILE, mode);
}

int unlinkat(int folder, const char *path, int flags)
{
    static int (*real)(int, const char *, int);
    if (real == NULL) real = (int (*)(int, const char *, int))dlsym(RTLD_NEXT, "unlinkat");
    int result = real(folder, path, flags);
    if (result == 0) after_removing(folder, path);
    return result;
}

int unlink(const char *path)
{
    static int (*real)(const char *);
    if (real == NULL) real = (int (*)(const char *))dlsym(RTLD_NEXT, "unlink");
    int result = real(path);
    if (result == 0) after_removing(AT_FDCWD, path);
    return result;
}

__attribute__((destructor)) static void report_at_exit(void)
{
    const char *report = getenv("GAVREL_TEST_TAMPERING_REPORT");
    if (report == NULL) return;
    int out = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return;
    dprintf(out, "tampered %ld\n", tampered_count);
    close(out);
}
