// The console on Linux: standard output for progress, standard error for
// the usage and reasons.
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "../platform.h"

namespace {

// Progress lines have no line feed; on a terminal they must still be seen.
void flush_now_and_then()
{
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    static struct timespec last;
    if (!terminal) return;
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
    flush_now_and_then();
}

void console_error(const char* text)
{
    fflush(stdout);
    fputs(text, stderr);
}
