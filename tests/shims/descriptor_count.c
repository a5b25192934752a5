/* Test-only, preloaded into the program under test: counts the program's
 * open descriptors when it starts and when it exits, and writes both, with
 * what each descriptor still open at exit points to, into the file named by
 * GAVREL_TEST_DESCRIPTOR_REPORT. The count at exit is taken after the
 * program's own exit handlers and static destructors have run. Standard
 * input, output and error are left out of both counts: a program started
 * with one of them closed may rightly open it on /dev/null for good. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int open_at_start = -1;

/* Counts the open descriptors above standard error but the one this
 * count reads through, and appends " FD=TARGET" for each to `listed` when
 * it is given. */
static int count_open(char *listed, size_t size)
{
    DIR *fds = opendir("/proc/self/fd");
    if (fds == NULL) return -1;
    int own = dirfd(fds);
    int count = 0;
    struct dirent *entry;
    while ((entry = readdir(fds)) != NULL) {
        if (entry->d_name[0] == '.' || atoi(entry->d_name) == own || atoi(entry->d_name) <= 2) continue;
        count++;
        if (listed == NULL) continue;
        char link[300], target[256];
        snprintf(link, sizeof link, "/proc/self/fd/%s", entry->d_name);
        ssize_t length = readlink(link, target, sizeof target - 1);
        target[length < 0 ? 0 : length] = 0;
        size_t used = strlen(listed);
        snprintf(listed + used, size - used, " %s=%s", entry->d_name, target);
    }
    closedir(fds);
    return count;
}

__attribute__((constructor)) static void count_at_start(void)
{
    open_at_start = count_open(NULL, 0);
}

__attribute__((destructor)) static void report_at_exit(void)
{
    const char *report = getenv("GAVREL_TEST_DESCRIPTOR_REPORT");
    if (report == NULL) return;
    static char listed[8192];
    int open_at_exit = count_open(listed, sizeof listed);
    int out = open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return;
    dprintf(out, "%d %d%s\n", open_at_start, open_at_exit, listed);
    close(out);
}
