// libarchive loaded at run time, the first time an archive is read.
#include "archive_library.h"

#include <dlfcn.h>

#include <string>

// Calls go through pointers typed by the headers, so the headers must share the loaded library's
// major version: 3007002 / 1000000 gives 3.
static_assert(ARCHIVE_VERSION_NUMBER / 1000000 == 3, "libarchive 3 is libarchive.so.13");

namespace {

template <typename Call>
bool find(void* library, const char* name, Call& call)
{
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

bool find_all(void* library, ArchiveLibrary& calls)
{
    int support = 0;
// Slots fill in list order, so the list may hold at most ARCHIVE_READ_SUPPORTS names; one missing
// symbol fails the whole load.
#define FIND_SUPPORT(name, format) \
    if (!find(library, "archive_read_support_" #name, calls.read_support[support++])) return false;
    ARCHIVE_READ_SUPPORTS_LIST(FIND_SUPPORT)
#undef FIND_SUPPORT
#define FIND_CALL(name) \
    if (!find(library, "archive_" #name, calls.name)) return false;
    ARCHIVE_LIBRARY_CALLS(FIND_CALL)
#undef FIND_CALL
    return true;
}

}  // namespace

// The first call's outcome stands for the run: a failed load is not tried again, and an empty
// `failure` means success.
const ArchiveLibrary* archive_library(const char** why)
{
    static ArchiveLibrary calls;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        void* library = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr || !find_all(library, calls)) {
            // dlerror clears its message once read, so it is called once and the text copied.
            const char* error = dlerror();
            failure = error != nullptr ? error : "libarchive.so.13 can't be loaded";
        }
    }
    *why = failure.c_str();
    return failure.empty() ? &calls : nullptr;
}
