// The archive library's side of the wall (library_wall.h): the calls that
// hand the upload's bytes to libarchive. Each reads and updates the run's
// counts and reasons (archive_run.h) where it runs.
#pragma once

#include <cstdint>
#include <string>

#include "archive_kind.h"
#include "archive_nodes.h"
#include "linked_readers.h"

// Reads the archive open as `fd` (taken over) as a tree, `depth` levels
// below the upload; nullptr with the run's failure when it can't be
// opened at all.
TreePtr library_read_tree(int fd, const std::string& key, int depth);
// The one test of a file (classify_file) for a file the first look could
// not settle: 1 for an archive, 0 for a plain file, -1 with `why` when it
// can't be told from an archive. The kind and name of its start are the
// first look's, told for the record.
int library_tell(int fd, int64_t size, ArchiveKind kind, const char* name, std::string& why);
// Opens member number `member` of the archive file open as `handle`
// (taken over: closed with the member, or at once when it can't be
// opened; then the run's member failure says why, `damaged` when the
// member's data, not this build, is at fault).
bool library_open_member(int handle, int64_t size, uint32_t member, const std::string& key, bool& damaged);
// Bytes of the member open as `handle`, 0 at its end, -1 on failure.
int library_read_member(int handle, unsigned char* buffer, int size);
void library_close_member(int handle);
void library_close_members();
// libarchive as a linked reader (linked_readers.h): an archive when it
// reads a member's header, asked through its own detection.
Verdict libarchive_tell(int fd, int64_t size, std::string& why);
// Whether one of the program's own readers (LZH, RAR, ARJ, ARC, ZOO) lists
// a member of the file: its headers pass their own checks. Reads no
// member's data and leaves the run's counts as they were.
Verdict own_reader_tell(int fd, int64_t size, std::string& why);
// Whether the file's compressed stream decompresses whole.
bool stream_decompresses(int fd, int64_t size);
// Whether libarchive is loaded, loading it the first time.
bool library_loads();
