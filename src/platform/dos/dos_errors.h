// MS-DOS's error codes (AX after a call that set the carry), this back
// end's own beyond them, and the reason each is told by.
#pragma once

enum : unsigned short {
    FILE_NOT_FOUND = 2,
    PATH_NOT_FOUND = 3,
    TOO_MANY_OPEN_FILES = 4,
    ACCESS_DENIED = 5,
    NOT_ENOUGH_MEMORY = 8,
    INVALID_DRIVE = 15,
    NO_MORE_FILES = 18,
    WRITE_PROTECTED = 19,
    DRIVE_NOT_READY = 21,
    WRITE_FAULT = 29,
    READ_FAULT = 30,
    GENERAL_FAILURE = 31,
    DISK_FULL = 39,
    CRITICAL_ERROR_FAILED = 83,
    SWAP_NEEDED = 0xFFFE,  // not MS-DOS's: a drive not touched
};

// The error code of the last call that failed, for failure_reason().
extern unsigned short last_error;

const char* dos_error_reason(unsigned short code);
