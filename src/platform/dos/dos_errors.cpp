// The reasons MS-DOS's error codes are told by.
#include "dos_errors.h"

// Maps an MS-DOS error code to fixed words through one table; the lookup reads only the code it is
// passed, never last_error.
unsigned short last_error = 0;

namespace {

const struct {
    unsigned short code;
    const char* reason;
} DOS_ERRORS[] = {
    {FILE_NOT_FOUND, "file not found"},
    {PATH_NOT_FOUND, "path not found"},
    {TOO_MANY_OPEN_FILES, "too many open files"},
    {ACCESS_DENIED, "access denied"},
    {NOT_ENOUGH_MEMORY, "not enough memory"},
    {INVALID_DRIVE, "invalid drive"},
    {NO_MORE_FILES, "no more files"},
    {WRITE_PROTECTED, "the disk is write-protected"},
    {DRIVE_NOT_READY, "the drive is not ready"},
    {WRITE_FAULT, "write fault"},
    {READ_FAULT, "read fault"},
    {GENERAL_FAILURE, "general failure"},
    {DISK_FULL, "the disk is full"},
    {CRITICAL_ERROR_FAILED, "a disk error (critical error failed)"},
    {SWAP_NEEDED, "the drive would need its diskette swapped in by hand"},
};

}  // namespace

const char* dos_error_reason(unsigned short code)
{
    // The first matching row wins, so a second row for the same code would never be told.
    for (const auto& error : DOS_ERRORS) {
        if (error.code == code) return error.reason;
    }
    // A code with no row, such as the 0 last_error starts at, still gets a text, so callers never
    // receive null.
    return "MS-DOS error";
}
