#include "archive_library.h"

#include <dlfcn.h>

#include <string>

static_assert(ARCHIVE_VERSION_NUMBER / 1000000 == 3, "libarchive 3 is libarchive.so.13");

namespace {

// Formats that describe files on the host instead of holding them, such
// as mtree, stay out, and so do compressions that libarchive hands to an
// outside program.
const char* const READ_SUPPORT_NAMES[ARCHIVE_READ_SUPPORTS] = {
    "archive_read_support_filter_bzip2", "archive_read_support_filter_compress",
    "archive_read_support_filter_gzip",  "archive_read_support_filter_lz4",
    "archive_read_support_filter_lzip",  "archive_read_support_filter_lzma",
    "archive_read_support_filter_xz",    "archive_read_support_filter_zstd",
    "archive_read_support_format_7zip",  "archive_read_support_format_ar",
    "archive_read_support_format_cab",   "archive_read_support_format_cpio",
    "archive_read_support_format_iso9660", "archive_read_support_format_lha",
    "archive_read_support_format_rar",   "archive_read_support_format_rar5",
    "archive_read_support_format_tar",   "archive_read_support_format_zip",
};

const int READ_SUPPORT_FORMATS[ARCHIVE_READ_SUPPORTS] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    ARCHIVE_FORMAT_7ZIP, ARCHIVE_FORMAT_AR, ARCHIVE_FORMAT_CAB, ARCHIVE_FORMAT_CPIO,
    ARCHIVE_FORMAT_ISO9660, ARCHIVE_FORMAT_LHA, ARCHIVE_FORMAT_RAR, ARCHIVE_FORMAT_RAR_V5,
    ARCHIVE_FORMAT_TAR, ARCHIVE_FORMAT_ZIP,
};

template <typename Call>
bool find(void* library, const char* name, Call& call)
{
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

bool find_all(void* library, ArchiveLibrary& calls)
{
    for (int i = 0; i < ARCHIVE_READ_SUPPORTS; i++) {
        if (!find(library, READ_SUPPORT_NAMES[i], calls.read_support[i])) return false;
    }
    return find(library, "archive_read_new", calls.read_new) &&
           find(library, "archive_read_set_callback_data", calls.read_set_callback_data) &&
           find(library, "archive_read_set_read_callback", calls.read_set_read_callback) &&
           find(library, "archive_read_set_skip_callback", calls.read_set_skip_callback) &&
           find(library, "archive_read_set_seek_callback", calls.read_set_seek_callback) &&
           find(library, "archive_read_open1", calls.read_open1) &&
           find(library, "archive_read_next_header", calls.read_next_header) &&
           find(library, "archive_read_data", calls.read_data) && find(library, "archive_read_free", calls.read_free) &&
           find(library, "archive_error_string", calls.error_string) &&
           find(library, "archive_entry_hardlink", calls.entry_hardlink) &&
           find(library, "archive_entry_filetype", calls.entry_filetype) &&
           find(library, "archive_entry_pathname", calls.entry_pathname) &&
           find(library, "archive_entry_pathname_utf8", calls.entry_pathname_utf8) &&
           find(library, "archive_entry_is_encrypted", calls.entry_is_encrypted) &&
           find(library, "archive_entry_size", calls.entry_size) &&
           find(library, "archive_entry_size_is_set", calls.entry_size_is_set) &&
           find(library, "archive_format", calls.format) &&
           find(library, "archive_read_set_options", calls.read_set_options) &&
           find(library, "archive_read_support_format_raw", calls.read_support_format_raw) &&
           find(library, "archive_filter_count", calls.filter_count) &&
           find(library, "archive_filter_bytes", calls.filter_bytes);
}

}  // namespace

int read_support_format(int index) { return READ_SUPPORT_FORMATS[index]; }

const ArchiveLibrary* archive_library(const char** why)
{
    static ArchiveLibrary calls;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        void* library = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr || !find_all(library, calls)) {
            const char* error = dlerror();
            failure = error != nullptr ? error : "libarchive.so.13 can't be loaded";
        }
    }
    *why = failure.c_str();
    return failure.empty() ? &calls : nullptr;
}
