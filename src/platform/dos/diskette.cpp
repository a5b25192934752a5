// Which drive letters would need a diskette swapped in by hand.
#include "diskette.h"

#include "../../ascii.h"
#include "int21.h"

// Drive 1 for A:, of a path or else the current one.
static unsigned char drive_of(const char* path)
{
    unsigned char letter = (unsigned char)ascii_upper((unsigned char)path[0]);
    if (path[0] != 0 && path[1] == ':' && letter >= 'A' && letter <= 'Z') return (unsigned char)(letter - 'A' + 1);
    return (unsigned char)(current_drive() + 1);
}

bool needs_swap(const char* path)
{
    unsigned char drive = drive_of(path);
    Result r = last_letter_of(drive);
    unsigned char last = (unsigned char)r.ax;
    if (!r.failed) return last != 0 && last != drive;
    // Kernels that can't tell: B: of a machine with one diskette drive is A:.
    return drive == 2 && floppy_drive_count() == 1;
}
