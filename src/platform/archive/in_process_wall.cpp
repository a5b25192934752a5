// The archive library called in this process: for the Windows build, which
// has no worker process of its own yet, and for the fuzz targets, whose
// job is to run the reader.
#include "library_wall.h"

#include "archive_reading.h"

TreePtr walled_read_tree(int fd, const std::string& key, int depth) { return library_read_tree(fd, key, depth); }

int walled_tell(int fd, int64_t size, ArchiveKind kind, const char* name, std::string& why)
{
    return library_tell(fd, size, kind, name, why);
}

bool walled_open_member(int handle, int64_t size, uint32_t member, const std::string& key, bool& damaged)
{
    return library_open_member(handle, size, member, key, damaged);
}

int walled_read_member(int handle, unsigned char* buffer, int size) { return library_read_member(handle, buffer, size); }

void walled_close_member(int handle) { library_close_member(handle); }

void walled_close() { library_close_members(); }
