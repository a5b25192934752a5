/* Test-only, preloaded into the program under test: changes what reading
 * a folder yields, for the folders at or below GAVREL_TEST_FOLDERS_UNDER.
 *
 *   GAVREL_TEST_UNTYPED  set: every entry comes back as DT_UNKNOWN, as on
 *                        file systems that store no entry type.
 *   GAVREL_TEST_FLIP     a path: each time such a folder has been read to
 *                        its end, this (empty) folder is removed when it is
 *                        there and made when it is not.
 *
 * It hooks readdir, readdir64, getdents64 and syscall(SYS_getdents64), and
 * writes "untyped N flips N" into GAVREL_TEST_FOLDER_REPORT at exit, so a
 * test can tell that the program's folder reading went through it. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static long untyped_count;
static long flip_count;

/* Whether the folder open on `fd` lies at or below the watched path. */
static int is_watched(int fd)
{
    const char *under = getenv("GAVREL_TEST_FOLDERS_UNDER");
    if (under == NULL || fd < 0) return 0;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/thread-self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length < 0) return 0;
    path[length] = 0;
    size_t size = strlen(under);
    return strncmp(path, under, size) == 0 && (path[size] == 0 || path[size] == '/');
}

static int clears_types(void) { return getenv("GAVREL_TEST_UNTYPED") != NULL; }

static void flip(void)
{
    const char *folder = getenv("GAVREL_TEST_FLIP");
    if (folder == NULL) return;
    if (rmdir(folder) != 0) mkdir(folder, 0755);
    flip_count++;
}

/* What follows a read of `fd` that returned `entry` (NULL: the end). */
static void after_entry(int fd, unsigned char *type)
{
    int saved = errno;
    if (is_watched(fd)) {
        if (type == NULL) {
            flip();
        } else if (clears_types()) {
            *type = DT_UNKNOWN;
            untyped_count++;
        }
    }
    errno = saved;
}

struct dirent *readdir(DIR *dir)
{
    static struct dirent *(*real)(DIR *);
    if (real == NULL) real = (struct dirent * (*)(DIR *)) dlsym(RTLD_NEXT, "readdir");
    struct dirent *entry = real(dir);
    after_entry(dirfd(dir), entry == NULL ? NULL : &entry->d_type);
    return entry;
}

struct dirent64 *readdir64(DIR *dir)
{
    static struct dirent64 *(*real)(DIR *);
    if (real == NULL) real = (struct dirent64 * (*)(DIR *)) dlsym(RTLD_NEXT, "readdir64");
    struct dirent64 *entry = real(dir);
    after_entry(dirfd(dir), entry == NULL ? NULL : &entry->d_type);
    return entry;
}

/* The records of a getdents64 buffer: inode, offset, length, type, name. */
static void after_records(int fd, char *buffer, long got)
{
    if (got == 0) after_entry(fd, NULL);
    for (long at = 0; got > 0 && at < got;) {
        unsigned short length;
        memcpy(&length, buffer + at + 16, sizeof length);
        after_entry(fd, (unsigned char *)buffer + at + 18);
        if (length == 0) break;
        at += length;
    }
}

enum { TRACKED = 4096 };
static char gave_entries[TRACKED];
static long failed_count;

/* Whether this read of `fd` fails, the one after a read that gave entries. */
static int fails_part_way(int fd)
{
    if (getenv("GAVREL_TEST_FAIL_PART_WAY") == NULL || fd < 0 || fd >= TRACKED || !is_watched(fd)) return 0;
    if (!gave_entries[fd]) return 0;
    gave_entries[fd] = 0;
    failed_count++;
    errno = EIO;
    return 1;
}

static void after_read(int fd, long got)
{
    if (fd >= 0 && fd < TRACKED) gave_entries[fd] = got > 0;
}

ssize_t getdents64(int fd, void *buffer, size_t size)
{
    static ssize_t (*real)(int, void *, size_t);
    if (real == NULL) real = (ssize_t(*)(int, void *, size_t))dlsym(RTLD_NEXT, "getdents64");
    if (fails_part_way(fd)) return -1;
    ssize_t got = real(fd, buffer, size);
    after_read(fd, got);
    after_records(fd, buffer, got);
    return got;
}

long syscall(long number, ...)
{
    static long (*real)(long, ...);
    if (real == NULL) real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (int i = 0; i < 6; i++) a[i] = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_getdents64 && fails_part_way((int)a[0])) return -1;
    long got = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (number == SYS_getdents64) {
        after_read((int)a[0], got);
        after_records((int)a[0], (char *)a[1], got);
    }
    return got;
}

__attribute__((destructor)) static void report_at_exit(void)
{
    const char *report = getenv("GAVREL_TEST_FOLDER_REPORT");
    if (report == NULL) return;
    int out = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return;
    dprintf(out, "untyped %ld flips %ld", untyped_count, flip_count);
    if (getenv("GAVREL_TEST_FAIL_PART_WAY") != NULL) dprintf(out, " failed %ld", failed_count);
    dprintf(out, "\n");
    close(out);
}
