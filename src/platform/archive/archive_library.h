// The calls of libarchive the archive reader makes, through one table:
// Linux loads the library the first time an archive is read (a scan of a
// folder, the usual case, never pays for loading it and the libraries it
// brings); Windows links it into the program.
#pragma once

#include <archive.h>
#include <archive_entry.h>

// Each call by its name without "archive_".
#define ARCHIVE_LIBRARY_CALLS(CALL)                                                                            \
    CALL(read_new)                                                                                             \
    CALL(read_set_callback_data) CALL(read_set_read_callback) CALL(read_set_skip_callback)                     \
    CALL(read_set_seek_callback) CALL(read_open1) CALL(read_next_header) CALL(read_data) CALL(read_free)       \
    CALL(error_string) CALL(entry_hardlink) CALL(entry_filetype) CALL(entry_pathname) CALL(entry_pathname_utf8) \
    CALL(entry_is_encrypted) CALL(entry_size) CALL(entry_size_is_set) CALL(format) CALL(read_set_options)      \
    CALL(read_support_format_raw) CALL(zlib_version) CALL(bzlib_version) CALL(liblzma_version)                 \
    CALL(libzstd_version) CALL(liblz4_version) CALL(filter_count) CALL(filter_bytes)

// The formats and compressions this build reads, each with the format
// code it adds (0 for a compression); each reader gets all. Formats that
// describe files on the host instead of holding them, such as mtree, stay
// out, and so do compressions that libarchive hands to an outside program.
#define ARCHIVE_READ_SUPPORTS_LIST(SUPPORT)                                                                   \
    SUPPORT(filter_bzip2, 0) SUPPORT(filter_compress, 0) SUPPORT(filter_gzip, 0) SUPPORT(filter_lz4, 0)       \
    SUPPORT(filter_lzip, 0) SUPPORT(filter_lzma, 0) SUPPORT(filter_xz, 0) SUPPORT(filter_zstd, 0)             \
    SUPPORT(format_7zip, ARCHIVE_FORMAT_7ZIP) SUPPORT(format_ar, ARCHIVE_FORMAT_AR)                           \
    SUPPORT(format_cab, ARCHIVE_FORMAT_CAB) SUPPORT(format_cpio, ARCHIVE_FORMAT_CPIO)                         \
    SUPPORT(format_iso9660, ARCHIVE_FORMAT_ISO9660) SUPPORT(format_lha, ARCHIVE_FORMAT_LHA)                   \
    SUPPORT(format_rar, ARCHIVE_FORMAT_RAR) SUPPORT(format_rar5, ARCHIVE_FORMAT_RAR_V5)                       \
    SUPPORT(format_tar, ARCHIVE_FORMAT_TAR) SUPPORT(format_zip, ARCHIVE_FORMAT_ZIP)

#define ARCHIVE_COUNT_ONE(name, format) +1
enum { ARCHIVE_READ_SUPPORTS = 0 ARCHIVE_READ_SUPPORTS_LIST(ARCHIVE_COUNT_ONE) };
#undef ARCHIVE_COUNT_ONE

struct ArchiveLibrary {
#define ARCHIVE_LIBRARY_FIELD(name) decltype(&archive_##name) name;
    ARCHIVE_LIBRARY_CALLS(ARCHIVE_LIBRARY_FIELD)
#undef ARCHIVE_LIBRARY_FIELD
    int (*read_support[ARCHIVE_READ_SUPPORTS])(struct archive*);
};

// The format code (ARCHIVE_FORMAT_ZIP...) that read_support[index] adds,
// 0 for a compression.
inline int read_support_format(int index)
{
#define ARCHIVE_FORMAT_OF(name, format) format,
    static const int formats[ARCHIVE_READ_SUPPORTS] = {ARCHIVE_READ_SUPPORTS_LIST(ARCHIVE_FORMAT_OF)};
#undef ARCHIVE_FORMAT_OF
    return formats[index];
}

// The name of what read_support[index] adds, such as "filter_gzip".
inline const char* read_support_name(int index)
{
#define ARCHIVE_NAME_OF(name, format) #name,
    static const char* const names[ARCHIVE_READ_SUPPORTS] = {ARCHIVE_READ_SUPPORTS_LIST(ARCHIVE_NAME_OF)};
#undef ARCHIVE_NAME_OF
    return names[index];
}

// The library, ready on the first call; nullptr when it can't be, and
// `why` then says why.
const ArchiveLibrary* archive_library(const char** why);
