// libarchive, loaded the first time an archive is read. A scan of a
// folder, the usual case, never pays for loading it and the libraries it
// brings, which would cost more than scanning a typical upload.
#pragma once

#include <archive.h>
#include <archive_entry.h>

// The formats and compressions this build reads: each reader gets all.
enum { ARCHIVE_READ_SUPPORTS = 18 };

struct ArchiveLibrary {
    decltype(&archive_read_new) read_new;
    int (*read_support[ARCHIVE_READ_SUPPORTS])(struct archive*);
    decltype(&archive_read_set_callback_data) read_set_callback_data;
    decltype(&archive_read_set_read_callback) read_set_read_callback;
    decltype(&archive_read_set_skip_callback) read_set_skip_callback;
    decltype(&archive_read_set_seek_callback) read_set_seek_callback;
    decltype(&archive_read_open1) read_open1;
    decltype(&archive_read_next_header) read_next_header;
    decltype(&archive_read_data) read_data;
    decltype(&archive_read_free) read_free;
    decltype(&archive_error_string) error_string;
    decltype(&archive_entry_hardlink) entry_hardlink;
    decltype(&archive_entry_filetype) entry_filetype;
    decltype(&archive_entry_pathname) entry_pathname;
    decltype(&archive_entry_pathname_utf8) entry_pathname_utf8;
    decltype(&archive_entry_is_encrypted) entry_is_encrypted;
    decltype(&archive_entry_size) entry_size;
    decltype(&archive_entry_size_is_set) entry_size_is_set;
    decltype(&archive_format) format;
    decltype(&archive_read_set_options) read_set_options;
    decltype(&archive_read_support_format_raw) read_support_format_raw;
    decltype(&archive_filter_count) filter_count;
    decltype(&archive_filter_bytes) filter_bytes;
};

// The format code (ARCHIVE_FORMAT_ZIP...) that read_support[index] adds,
// 0 for a compression.
int read_support_format(int index);

// The library, loaded on the first call; nullptr when it can't be, and
// `why` then says why.
const ArchiveLibrary* archive_library(const char** why);
