// The wall between the scanner and the archive library. The scanner reads
// archives only through these calls; each does what its library_ twin in
// archive_reading.h does and brings back the run's counts and reasons, but
// where the back end makes it: the Linux back end in a sandboxed worker
// process (posix/reader_client.cpp), the Windows back end and the fuzz
// targets in this process (archive/in_process_wall.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "archive_kind.h"
#include "archive_nodes.h"

TreePtr walled_read_tree(int fd, const std::string& key, int depth);
int walled_tell(int fd, int64_t size, ArchiveKind kind, const char* name, std::string& why);
bool walled_open_member(int handle, int64_t size, uint32_t member, const std::string& key, bool& damaged);
int walled_read_member(int handle, unsigned char* buffer, int size);
void walled_close_member(int handle);
// Ends the reading: no archive is read after it.
void walled_close();
