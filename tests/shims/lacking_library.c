/* Test-only: a libarchive.so.13 as an older build of it would be, with
 * every function the program looks up but archive_filter_bytes, the last
 * one. Loaded in place of the real one (see missing_library.c); each
 * function ends the program, as a call into a library that can't serve
 * the run must never be made. */
#include <stdlib.h>

#define LACKING(name) \
    void name(void); \
    void name(void) { abort(); }

LACKING(archive_read_support_filter_bzip2)
LACKING(archive_read_support_filter_compress)
LACKING(archive_read_support_filter_gzip)
LACKING(archive_read_support_filter_lz4)
LACKING(archive_read_support_filter_lzip)
LACKING(archive_read_support_filter_lzma)
LACKING(archive_read_support_filter_xz)
LACKING(archive_read_support_filter_zstd)
LACKING(archive_read_support_format_7zip)
LACKING(archive_read_support_format_ar)
LACKING(archive_read_support_format_cab)
LACKING(archive_read_support_format_cpio)
LACKING(archive_read_support_format_iso9660)
LACKING(archive_read_support_format_lha)
LACKING(archive_read_support_format_rar)
LACKING(archive_read_support_format_rar5)
LACKING(archive_read_support_format_tar)
LACKING(archive_read_support_format_zip)
LACKING(archive_read_new)
LACKING(archive_read_set_callback_data)
LACKING(archive_read_set_read_callback)
LACKING(archive_read_set_skip_callback)
LACKING(archive_read_set_seek_callback)
LACKING(archive_read_open1)
LACKING(archive_read_next_header)
LACKING(archive_read_data)
LACKING(archive_read_free)
LACKING(archive_error_string)
LACKING(archive_entry_hardlink)
LACKING(archive_entry_filetype)
LACKING(archive_entry_pathname)
LACKING(archive_entry_pathname_utf8)
LACKING(archive_entry_is_encrypted)
LACKING(archive_entry_size)
LACKING(archive_entry_size_is_set)
LACKING(archive_format)
LACKING(archive_read_set_options)
LACKING(archive_read_support_format_raw)
LACKING(archive_zlib_version)
LACKING(archive_bzlib_version)
LACKING(archive_liblzma_version)
LACKING(archive_libzstd_version)
LACKING(archive_liblz4_version)
LACKING(archive_filter_count)
