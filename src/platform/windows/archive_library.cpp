// libarchive linked into gavrel.exe: the table holds its own calls.
#include "archive_library.h"

const ArchiveLibrary* archive_library(const char**)
{
    static const ArchiveLibrary calls = {
#define LINKED_CALL(name) &archive_##name,
        ARCHIVE_LIBRARY_CALLS(LINKED_CALL)
#undef LINKED_CALL
        {
#define LINKED_SUPPORT(name, format) &archive_read_support_##name,
            ARCHIVE_READ_SUPPORTS_LIST(LINKED_SUPPORT)
#undef LINKED_SUPPORT
        },
    };
    return &calls;
}
