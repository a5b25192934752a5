/* Test-only, preloaded into the program under test: records every open
 * the program asks for at or below GAVREL_TEST_OPENS_UNDER, with what the
 * entry was just before the call, into the file named by
 * GAVREL_TEST_OPENS_REPORT. A line is "KIND FLAG PATH": KIND is file,
 * folder, pipe, device, socket, link or none; FLAG is "folder-only" when
 * the call asked for O_DIRECTORY (the kernel then opens nothing else),
 * "any" otherwise. The path is the entry's real path.
 *
 * It hooks open, open64, openat, openat64 and their fortified forms. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *kind_of(int folder, const char *name)
{
    struct stat st;
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return "none";
    if (S_ISREG(st.st_mode)) return "file";
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISFIFO(st.st_mode)) return "pipe";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "device";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (S_ISLNK(st.st_mode)) return "link";
    return "other";
}

/* The real path of the folder `name` lies in, joined with its last part. */
static int real_path_of(int folder, const char *name, char *path, size_t size)
{
    char joined[2 * PATH_MAX];
    if (name[0] == '/') {
        snprintf(joined, sizeof joined, "%s", name);
    } else {
        char base[PATH_MAX];
        if (folder == AT_FDCWD) {
            if (getcwd(base, sizeof base) == NULL) return -1;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/thread-self/fd/%d", folder);
            ssize_t length = readlink(link, base, sizeof base - 1);
            if (length < 0) return -1;
            base[length] = 0;
        }
        snprintf(joined, sizeof joined, "%s/%s", base, name);
    }
    // A folder's descriptor names its real path already.
    if (folder != AT_FDCWD && name[0] != '/' && strchr(name, '/') == NULL) {
        snprintf(path, size, "%s", joined);
        return 0;
    }
    char *cut = strrchr(joined, '/');
    const char *last = cut + 1;
    char parent[PATH_MAX];
    *cut = 0;
    if (realpath(joined[0] ? joined : "/", parent) == NULL) return -1;
    snprintf(path, size, "%s/%s", strcmp(parent, "/") == 0 ? "" : parent, last);
    return 0;
}

static int is_watched(const char *path)
{
    const char *under = getenv("GAVREL_TEST_OPENS_UNDER");
    if (under == NULL) return 0;
    size_t size = strlen(under);
    return strncmp(path, under, size) == 0 && (path[size] == 0 || path[size] == '/');
}

static int (*real_openat)(int, const char *, int, ...);

static void record(int folder, const char *name, int flags)
{
    const char *report = getenv("GAVREL_TEST_OPENS_REPORT");
    char path[2 * PATH_MAX];
    if (report == NULL || name == NULL || real_path_of(folder, name, path, sizeof path) != 0 || !is_watched(path))
        return;
    const char *kind = kind_of(folder, name);
    int out = real_openat(AT_FDCWD, report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (out < 0) return;
    dprintf(out, "%s %s %s\n", kind, flags & O_DIRECTORY ? "folder-only" : "any", path);
    close(out);
}

static int opened(int folder, const char *name, int flags, mode_t mode)
{
    if (real_openat == NULL) real_openat = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
    int saved = errno;
    // An unnamed file in a folder already open names nothing to record
    // (an archive reader process makes them where it may not look up names).
    if (!((flags & __O_TMPFILE) == __O_TMPFILE && folder != AT_FDCWD)) record(folder, name, flags);
    errno = saved;
    return real_openat(folder, name, flags, mode);
}

#define MODE_ARGUMENT(flags, mode)                                        \
    mode_t mode = 0;                                                      \
    if ((flags) & (O_CREAT | __O_TMPFILE)) {                              \
        va_list arguments;                                                \
        va_start(arguments, flags);                                       \
        mode = va_arg(arguments, mode_t);                                 \
        va_end(arguments);                                                \
    }

int open(const char *name, int flags, ...)
{
    MODE_ARGUMENT(flags, mode)
    return opened(AT_FDCWD, name, flags, mode);
}

int open64(const char *name, int flags, ...)
{
    MODE_ARGUMENT(flags, mode)
    return opened(AT_FDCWD, name, flags, mode);
}

int openat(int folder, const char *name, int flags, ...)
{
    MODE_ARGUMENT(flags, mode)
    return opened(folder, name, flags, mode);
}

int openat64(int folder, const char *name, int flags, ...)
{
    MODE_ARGUMENT(flags, mode)
    return opened(folder, name, flags, mode);
}

int __open_2(const char *name, int flags) { return opened(AT_FDCWD, name, flags, 0); }
int __open64_2(const char *name, int flags) { return opened(AT_FDCWD, name, flags, 0); }
int __openat_2(int folder, const char *name, int flags) { return opened(folder, name, flags, 0); }
int __openat64_2(int folder, const char *name, int flags) { return opened(folder, name, flags, 0); }
