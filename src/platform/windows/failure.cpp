// A failure's words on Windows. The common causes are told in the Linux
// build's words, so one upload gives one set of reasons on every host;
// others in the system's own, held to printable ASCII.
#include "last_error.h"

#include <windows.h>

#include <cstdio>

namespace {

// One row of the table below: a Win32 error code and the words told for it.
struct Wording {
    unsigned long error;
    const char* text;
};

// Several codes may share one text, but a code belongs in one row only, as host_error_text() takes
// the first match. A code with no row here is told through system_wording().
const Wording WORDINGS[] = {
    {ERROR_FILE_NOT_FOUND, "No such file or directory"},
    {ERROR_PATH_NOT_FOUND, "No such file or directory"},
    {ERROR_INVALID_NAME, "No such file or directory"},
    {ERROR_BAD_NETPATH, "No such file or directory"},
    {ERROR_BAD_NET_NAME, "No such file or directory"},
    {ERROR_INVALID_DRIVE, "No such file or directory"},
    {ERROR_ACCESS_DENIED, "Permission denied"},
    {ERROR_SHARING_VIOLATION, "Permission denied"},
    {ERROR_LOCK_VIOLATION, "Permission denied"},
    {ERROR_FILE_EXISTS, "File exists"},
    {ERROR_ALREADY_EXISTS, "File exists"},
    {ERROR_DIRECTORY, "Not a directory"},
    {ERROR_DISK_FULL, "No space left on device"},
    {ERROR_HANDLE_DISK_FULL, "No space left on device"},
    {ERROR_NOT_ENOUGH_MEMORY, "Cannot allocate memory"},
    {ERROR_OUTOFMEMORY, "Cannot allocate memory"},
    {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
    {ERROR_WRITE_PROTECT, "Read-only file system"},
    {ERROR_CRC, "Input/output error"},
    {ERROR_READ_FAULT, "Input/output error"},
    {ERROR_WRITE_FAULT, "Input/output error"},
    {ERROR_INVALID_PARAMETER, "Invalid argument"},
};

// Asks Windows for its US English message and cuts the line end and full stop, so that "The handle
// is invalid.\r\n" becomes "The handle is invalid". With no message, or nothing left after the
// cut, the number itself is told.
std::string system_wording(unsigned long error)
{
    char text[256];
    // The message's own inserts (%1) stay as they are, since no arguments are passed to fill them.
    DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n' || text[size - 1] == ' ' ||
                        text[size - 1] == '.'))
        size--;
    if (size == 0) {
        snprintf(text, sizeof text, "system error %lu", error);
        return text;
    }
    // The cut only lowered `size` and wrote no new terminator, so the length has to be passed.
    return printable(std::string(text, size));
}

}  // namespace

// To be called straight after the failed call: another system call in between may replace the last
// error.
int fail_with_last(int result) { return fail_with(GetLastError(), result); }

const char* host_error_text(HostError error)
{
    for (const Wording& wording : WORDINGS) {
        if (wording.error == error) return wording.text;
    }
    // Static, so that the returned pointer outlives the call; the next code without a row
    // overwrites the text.
    static std::string told;
    told = system_wording(error);
    return told.c_str();
}
