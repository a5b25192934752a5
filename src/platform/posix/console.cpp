// The console on Linux: standard output for progress, standard error for
// the usage and the reasons.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../platform.h"

namespace {

// A closed standard descriptor would be the next one opened: the report
// would get the console's output. Each is opened on /dev/null first.
struct StandardDescriptors {
    StandardDescriptors()
    {
        for (int fd = 0; fd <= 2; fd++) {
            if (fcntl(fd, F_GETFD) != -1) continue;
            int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) close(null);  // a lower one was closed first: it took that
        }
    }
} standard_descriptors;

bool output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

bool line_left_open = false;

// The shell's prompt must not overwrite the last progress line.
void end_open_line()
{
    if (!line_left_open) return;
    fputs("\n", stdout);
    fflush(stdout);
}

// Progress lines have no line feed; on a terminal they must still be seen.
void flush_now_and_then()
{
    static const bool terminal = output_is_terminal();
    static struct timespec last;
    if (!terminal) return;
    static bool registered = atexit(end_open_line) == 0;
    (void)registered;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed_ms = (now.tv_sec - last.tv_sec) * 1000 + (now.tv_nsec - last.tv_nsec) / 1000000;
    if (elapsed_ms >= 40) {
        fflush(stdout);
        last = now;
    }
}

}  // namespace

void console_write(const char* text)
{
    fputs(text, stdout);
    size_t size = strlen(text);
    if (size > 0) line_left_open = text[size - 1] != '\n';
    flush_now_and_then();
}

void console_error(const char* text)
{
    fflush(stdout);
    if (line_left_open && output_is_terminal() && isatty(STDERR_FILENO) == 1) {
        // Standard error shares the screen: it starts on a line of its own.
        fputs("\n", stdout);
        fflush(stdout);
        line_left_open = false;
    }
    fputs(text, stderr);
}

int console_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

// On Linux a signal ends a broken run with a status no caller takes for a
// clean scan; nothing is left to tell at the end.
int run_interrupted() { return 0; }
