// The console on Linux: standard output for progress, standard error for
// the usage and the reasons.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../platform.h"
#include "console.h"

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

// Standard output, gathered into large writes: a walk prints a line for
// every entry. Progress lines have no line feed, so a terminal gets what
// there is now and then and sees them move; the last one is ended at the
// exit, so the shell's prompt does not overwrite it.
class ConsoleOutput {
public:
    ~ConsoleOutput()
    {
        if (terminal_ && line_left_open) write("\n");
        flush();
    }

    void write(const char* text)
    {
        size_t size = strlen(text);
        if (size == 0) return;
        line_left_open = text[size - 1] != '\n';
        if (used_ + size > sizeof buffer_) flush();
        if (size > sizeof buffer_) {
            write_all(text, size);
        } else {
            memcpy(buffer_ + used_, text, size);
            used_ += size;
        }
        if (terminal_ && now_and_then()) flush();
    }

    void flush()
    {
        write_all(buffer_, used_);
        used_ = 0;
    }

    bool line_left_open = false;

private:
    static void write_all(const char* text, size_t size)
    {
        while (size > 0) {
            ssize_t wrote = ::write(STDOUT_FILENO, text, size);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return;
            text += wrote;
            size -= size_t(wrote);
        }
    }

    bool now_and_then()
    {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed_ms = (now.tv_sec - last_.tv_sec) * 1000 + (now.tv_nsec - last_.tv_nsec) / 1000000;
        if (elapsed_ms < 40) return false;
        last_ = now;
        return true;
    }

    const bool terminal_ = output_is_terminal();
    struct timespec last_ = {};
    size_t used_ = 0;
    char buffer_[1 << 16];
};

ConsoleOutput output;

}  // namespace

void console_write(const char* text) { output.write(text); }

void console_write_out() { output.flush(); }

void console_error(const char* text)
{
    if (output.line_left_open && output_is_terminal() && isatty(STDERR_FILENO) == 1) {
        // Standard error shares the screen: it starts on a line of its own.
        output.write("\n");
    }
    output.flush();
    fputs(text, stderr);
}

int console_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

int console_output_is_terminal() { return output_is_terminal() ? 1 : 0; }

const struct host_traits* this_host()
{
    static const struct host_traits linux_host = {0, 1, 0};
    return &linux_host;
}

// On Linux a signal ends a broken run with a status no caller takes for a
// clean scan; nothing is left to tell at the end.
int run_interrupted() { return 0; }
