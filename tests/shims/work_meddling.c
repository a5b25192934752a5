/* Test-only, preloaded into the program under test: does what an attacker
 * racing the program would do, right after the program has removed a file
 * named GAVREL_TEST_AFTER_REMOVING (a to z folded) with unlink or unlinkat,
 * once:
 *
 *   GAVREL_TEST_PLANT_LINK  a path: a hard link to it is made under the
 *                           removed file's name, in the same folder.
 *   GAVREL_TEST_SWAP_FOLDER and GAVREL_TEST_SWAP_TARGET: the folder is
 *                           renamed to its path with ".away" added, and a
 *                           symbolic link to the target takes its place.
 *
 * Writes "meddled N" into GAVREL_TEST_MEDDLING_REPORT at exit. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static long meddled_count;

static const char *last_part(const char *path)
{
    const char *cut = strrchr(path, '/');
    return cut == NULL ? path : cut + 1;
}

static void meddle(int folder, const char *path)
{
    const char *trigger = getenv("GAVREL_TEST_AFTER_REMOVING");
    if (trigger == NULL || meddled_count > 0 || strcasecmp(last_part(path), trigger) != 0) return;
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
    if (done) meddled_count++;
    errno = saved;
}

int unlinkat(int folder, const char *path, int flags)
{
    static int (*real)(int, const char *, int);
    if (real == NULL) real = (int (*)(int, const char *, int))dlsym(RTLD_NEXT, "unlinkat");
    int result = real(folder, path, flags);
    if (result == 0) meddle(folder, path);
    return result;
}

int unlink(const char *path)
{
    static int (*real)(const char *);
    if (real == NULL) real = (int (*)(const char *))dlsym(RTLD_NEXT, "unlink");
    int result = real(path);
    if (result == 0) meddle(AT_FDCWD, path);
    return result;
}

__attribute__((destructor)) static void report_at_exit(void)
{
    const char *report = getenv("GAVREL_TEST_MEDDLING_REPORT");
    if (report == NULL) return;
    int out = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return;
    dprintf(out, "meddled %ld\n", meddled_count);
    close(out);
}
