/* Test-only, preloaded into the program under test: a file whose name is
 * GAVREL_TEST_READ_FAILS_OF (a to z folded) gives its first
 * GAVREL_TEST_READ_FAILS_AFTER bytes and then fails every read with EIO,
 * as a failing disk does; with GAVREL_TEST_PREAD_TOO set, a pread() of it
 * fails the same way from that offset on. Each close() of a file named GAVREL_TEST_CLOSE_FAILS_OF
 * closes it and then says EIO, as a disk that loses the last write does.
 * Writes "failed N closes N" into the file named by GAVREL_TEST_READ_REPORT
 * at exit, so a test can tell its calls went through here. Hooks read(),
 * pread(), pread64(), close(), open() and openat().
 *
 * The archive reader processes the program forks may not look up a
 * descriptor's name: there the failing file is known by its device and
 * inode, which the program's own opens of it record, and the failures
 * are counted in memory shared with the process that reports them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { TRACKED = 4096, IDENTITIES = 64 };
static long delivered[TRACKED];

struct shared_counts {
    long failed_count;
    int known;
    dev_t device[IDENTITIES];
    ino_t inode[IDENTITIES];
};
static struct shared_counts *shared;
static pid_t first_process;
#define failed_count (shared->failed_count)

__attribute__((constructor)) static void share_counts(void)
{
    static struct shared_counts alone;
    void *page = mmap(NULL, sizeof *shared, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    shared = page == MAP_FAILED ? &alone : page;
    first_process = getpid();
}

static void remember(int fd)
{
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return;
    for (int i = 0; i < shared->known; i++) {
        if (shared->device[i] == st.st_dev && shared->inode[i] == st.st_ino) return;
    }
    if (shared->known == IDENTITIES) return;
    shared->device[shared->known] = st.st_dev;
    shared->inode[shared->known] = st.st_ino;
    shared->known++;
}

static int is_known(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    for (int i = 0; i < shared->known; i++) {
        if (shared->device[i] == st.st_dev && shared->inode[i] == st.st_ino) return 1;
    }
    return 0;
}

static long failed_closes;

static int is_named(int fd, const char *name)
{
    if (name == NULL || fd < 0 || fd >= TRACKED) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/thread-self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0) return 0;
    path[length] = 0;
    const char *last = strrchr(path, '/');
    return last != NULL && strcasecmp(last + 1, name) == 0;
}

static int is_failing_file(int fd)
{
    if (getenv("GAVREL_TEST_READ_FAILS_OF") == NULL || fd < 0 || fd >= TRACKED) return 0;
    if (getpid() != first_process) return is_known(fd);
    int failing = is_named(fd, getenv("GAVREL_TEST_READ_FAILS_OF"));
    if (failing) remember(fd);
    return failing;
}

static int opened(int fd)
{
    if (fd >= 0 && getpid() == first_process && is_named(fd, getenv("GAVREL_TEST_READ_FAILS_OF"))) remember(fd);
    return fd;
}

static int open_with(const char *real_name, const char *name, int flags, mode_t mode)
{
    int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, real_name);
    return opened(real(name, flags, mode));
}

static int openat_with(const char *real_name, int folder, const char *name, int flags, mode_t mode)
{
    int (*real)(int, const char *, int, ...) = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, real_name);
    int fd = real(folder, name, flags, mode);
    // An unnamed file has no name to look up.
    return (flags & __O_TMPFILE) == __O_TMPFILE ? fd : opened(fd);
}

#define MODE_OF(flags, mode)                                                                                          \
    do {                                                                                                               \
        va_list arguments;                                                                                             \
        va_start(arguments, flags);                                                                                    \
        mode = (flags & (O_CREAT | __O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;                                      \
        va_end(arguments);                                                                                             \
    } while (0)

// Each under its plain name and its 64-bit one, which a program built
// with 64-bit offsets on a 32-bit target calls.
int open(const char *name, int flags, ...)
{
    mode_t mode;
    MODE_OF(flags, mode);
    return open_with("open", name, flags, mode);
}

int open64(const char *name, int flags, ...)
{
    mode_t mode;
    MODE_OF(flags, mode);
    return open_with("open64", name, flags, mode);
}

int openat(int folder, const char *name, int flags, ...)
{
    mode_t mode;
    MODE_OF(flags, mode);
    return openat_with("openat", folder, name, flags, mode);
}

int openat64(int folder, const char *name, int flags, ...)
{
    mode_t mode;
    MODE_OF(flags, mode);
    return openat_with("openat64", folder, name, flags, mode);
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

static ssize_t read_at(int fd, void *buffer, size_t size, off64_t at)
{
    static ssize_t (*real)(int, void *, size_t, off64_t);
    if (real == NULL) real = (ssize_t(*)(int, void *, size_t, off64_t))dlsym(RTLD_NEXT, "pread64");
    if (getenv("GAVREL_TEST_PREAD_TOO") == NULL || !is_failing_file(fd)) return real(fd, buffer, size, at);
    const char *after = getenv("GAVREL_TEST_READ_FAILS_AFTER");
    long long left = (after ? atoll(after) : 0) - (long long)at;
    if (left <= 0) {
        failed_count++;
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, size < (size_t)left ? size : (size_t)left, at);
}

ssize_t pread(int fd, void *buffer, size_t size, off_t at) { return read_at(fd, buffer, size, at); }

ssize_t pread64(int fd, void *buffer, size_t size, off64_t at) { return read_at(fd, buffer, size, at); }

int close(int fd)
{
    static int (*real)(int);
    if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    int failing = getpid() == first_process && is_named(fd, getenv("GAVREL_TEST_CLOSE_FAILS_OF"));
    int result = real(fd);
    if (!failing || result != 0) return result;
    failed_closes++;
    errno = EIO;
    return -1;
}

__attribute__((destructor)) static void report_at_exit(void)
{
    const char *report = getenv("GAVREL_TEST_READ_REPORT");
    if (report == NULL || getpid() != first_process) return;
    int out = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return;
    dprintf(out, "failed %ld closes %ld\n", failed_count, failed_closes);
    close(out);
}
