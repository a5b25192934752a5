// What the program reads of a file itself, before any library sees it:
// its first bytes, a zip's end record, the marks a self-extractor leaves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive_kind.h"

// The first bytes of a file; most files of an upload are this small, so
// its end is in them too.
struct FileStart {
    unsigned char bytes[4096];
    size_t size = 0;
};

ArchiveStart start_of_file(int fd, int64_t size, FileStart& head);
// The same, with `head` already read from the file's start.
ArchiveStart start_of_read_file(int fd, int64_t size, const FileStart& head);
// Whether a zip's end record is in the room its longest comment leaves at
// the end of the file, where libarchive and unzip look for it.
bool ends_in_zip(int fd, int64_t size, const FileStart& head);
// Whether ISO 9660's mark stands where it puts its first volume descriptor.
bool holds_iso_mark(int fd, int64_t size);
// A format no linked reader reads, marked where its extractor looks after
// a program (a self-extractor): its name, or nullptr.
const char* unread_format_after_program(int fd, int64_t size);
// Whether the file starts as a gzip stream that keeps the name of its file.
bool gzip_names_its_file(const FileStart& head);
// Whether a program carries an archive's mark in its first MiB or in the
// room a zip's end record and comment take at its end: only then is
// libarchive asked whether an archive follows it.
bool carries_mark(int fd, int64_t size);
