// What start.S calls around main: the run's own handlers in and out, and
// the command line split into arguments.
#include "handlers.h"
#include "int21.h"

namespace {
const unsigned char BREAK_INTERRUPT = 0x23;
const unsigned char DISK_ERROR_INTERRUPT = 0x24;
Vector earlier_break, earlier_disk_error;
}  // namespace

volatile unsigned char break_seen;
volatile unsigned char leaving;

// The command tail at PSP:80h: a length byte, at most 126 characters, CR.
// It is copied before anything can overwrite it and split at blanks and tabs.
extern "C" {
extern const volatile unsigned char __psp_tail[128];  // placed by the linker script
char* dos_argv[66];

// For the run, disk errors and breaks are answered by handlers.S.
void dos_start()
{
    earlier_disk_error = get_vector(DISK_ERROR_INTERRUPT);
    earlier_break = get_vector(BREAK_INTERRUPT);
    set_vector(DISK_ERROR_INTERRUPT, {(unsigned short)(unsigned long)&disk_error_handler, our_segment()});
    set_vector(BREAK_INTERRUPT, {(unsigned short)(unsigned long)&break_handler, our_segment()});
}

// The kernel's own answers come back at the exit, once the kernel has
// written its buffers out under ours: a write that failed in the run
// must not ask at the console after it.
int dos_finish(int status)
{
    leaving = 1;
    write_out_buffers();
    set_vector(BREAK_INTERRUPT, earlier_break);
    set_vector(DISK_ERROR_INTERRUPT, earlier_disk_error);
    return status;
}

int dos_arguments()
{
    static char tail[128];
    static char program[] = "GAVREL";
    int length = __psp_tail[0];
    if (length > 126) length = 126;
    for (int i = 0; i < length; i++) tail[i] = (char)__psp_tail[1 + i];
    tail[length] = 0;

    int argc = 0;
    dos_argv[argc++] = program;
    for (int i = 0; i < length && argc < 65;) {
        while (i < length && (tail[i] == ' ' || tail[i] == '\t')) tail[i++] = 0;
        if (i == length || tail[i] == '\r') break;
        dos_argv[argc++] = &tail[i];
        while (i < length && tail[i] != ' ' && tail[i] != '\t' && tail[i] != '\r') i++;
        if (i < length) tail[i++] = 0;
    }
    dos_argv[argc] = 0;
    return argc;
}
}
