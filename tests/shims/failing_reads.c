/* Test-only, preloaded into the program under test: a file whose name is
 * GAVREL_TEST_READ_FAILS_OF (a to z folded) gives its first
 * GAVREL_TEST_READ_FAILS_AFTER bytes and then fails every read with EIO,
 * as a failing disk does. Writes "failed N" into the file named by
 * GAVREL_TEST_READ_REPORT at exit, so a test can tell its reads went
 * through here. Hooks read(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

enum { TRACKED = 4096 };
static long delivered[TRACKED];
static long failed_count;

static int is_failing_file(int fd)
{
    const char *name = getenv("GAVREL_TEST_READ_FAILS_OF");
    if (name == NULL || fd < 0 || fd >= TRACKED) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0) return 0;
    path[length] = 0;
    const char *last = strrchr(path, '/');
    return last != NULL && strcasecmp(last + 1, name) == 0;
}

ssize_t read(int fd, void *buffer, size_t size)
{
    static ssize_t (*real)(int, void *, size_t);
    if (real == NULL) real = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "read");
    if (!is_failing_file(fd)) return real(fd, buffer, size);
    const char *after = getenv("GAVREL_TEST_READ_FAILS_AFTER");
    long left = (after ? atol(after) : 0) - delivered[fd];
    if (left <= 0) {
        failed_count++;
        errno = EIO;
        return -1;
    }
    ssize_t got = real(fd, buffer, size < (size_t)left ? size : (size_t)left);
    if (got > 0) delivered[fd] += got;
    return got;
}

__attribute__((destructor)) static void report_at_exit(void)
{
    const char *report = getenv("GAVREL_TEST_READ_REPORT");
    if (report == NULL) return;
    int out = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return;
    dprintf(out, "failed %ld\n", failed_count);
    close(out);
}
