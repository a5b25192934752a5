// The console on Windows: standard output for progress, standard error
// for the usage and the reasons; "\n" goes out as CR LF.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "../platform.h"
#include "console.h"

namespace {

std::atomic<bool> keyboard_broke_in(false);

bool is_console(DWORD which)
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void write_all(DWORD which, const char* text, size_t size)
{
    HANDLE out = GetStdHandle(which);
    while (size > 0) {
        DWORD wrote = 0;
        if (!WriteFile(out, text, DWORD(size), &wrote, nullptr) || wrote == 0) return;
        text += wrote;
        size -= wrote;
    }
}

// Standard output, gathered into large writes unless it is a console,
// which sees each line as it comes; the last progress line is ended at
// the exit, so the prompt does not overwrite it.
class ConsoleOutput {
public:
    ~ConsoleOutput()
    {
        if (console_ && line_left_open) write("\n");
        flush();
    }

    void write(const char* text)
    {
        size_t size = strlen(text);
        if (size == 0) return;
        line_left_open = text[size - 1] != '\n';
        for (; *text; text++) {
            if (used_ + 2 > sizeof buffer_) flush();
            if (*text == '\n') buffer_[used_++] = '\r';
            buffer_[used_++] = *text;
        }
        if (console_) flush();
    }

    void flush()
    {
        write_all(STD_OUTPUT_HANDLE, buffer_, used_);
        used_ = 0;
    }

    bool line_left_open = false;

private:
    const bool console_ = is_console(STD_OUTPUT_HANDLE);
    size_t used_ = 0;
    char buffer_[1 << 16];
};

ConsoleOutput output;

// Ctrl-C and Ctrl-Break end the walk where it stands; the run then says
// so and is never a clean scan.
BOOL WINAPI on_break(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    keyboard_broke_in = true;
    return TRUE;
}

struct BreakHandler {
    BreakHandler() { SetConsoleCtrlHandler(on_break, TRUE); }
} break_handler;

}  // namespace

void console_write(const char* text) { output.write(text); }

void console_write_out() { output.flush(); }

void console_error(const char* text)
{
    if (output.line_left_open && is_console(STD_OUTPUT_HANDLE) && is_console(STD_ERROR_HANDLE)) output.write("\n");
    output.flush();
    std::string lines;
    for (; *text; text++) {
        if (*text == '\n') lines += '\r';
        lines += *text;
    }
    write_all(STD_ERROR_HANDLE, lines.data(), lines.size());
}

int console_error_is_terminal() { return is_console(STD_ERROR_HANDLE); }

int console_output_is_terminal() { return is_console(STD_OUTPUT_HANDLE); }

const struct host_traits* this_host()
{
    static const struct host_traits windows_host = {1, 1, 1};
    return &windows_host;
}

bool broken_at_keyboard() { return keyboard_broke_in; }

int run_interrupted() { return keyboard_broke_in ? 1 : 0; }
