// The archive library's side of the wall (library_wall.h): the calls that
// hand the upload's bytes to libarchive. Each reads and updates the run's
// counts and reasons (archive_run.h) where it runs.
#pragma once

#include <cstdint>
#include <string>

#include "archive_kind.h"
#include "archive_nodes.h"

// Reads the archive open as `fd` (taken over) as a tree, `depth` levels
// below the upload; nullptr with the run's failure when it can't be
// opened at all.
TreePtr library_read_tree(int fd, const std::string& key, int depth);
// Whether libarchive finds an archive in a file of the kind that only it
// can tell (a program carrying a mark, a compressed stream, a zip's end):
// 1 or 0; -1 with `why` when it can't be asked.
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
// Whether libarchive is loaded, loading it the first time.
bool library_loads();
