// A zip's own directories, read beside libarchive: the end record, the
// central directory (what unpacking tools extract from) and each member's
// local header (what streaming tools read), so that every name either
// gives is seen and a zip whose two directories disagree is told.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct ZipMember {
    std::string central;  // the central directory's name
    std::string unicode;  // its Unicode path field, or empty
    std::string local;    // the local header's name
    uint32_t attributes = 0;  // external: MS-DOS bits low, Unix mode high
    bool made_on_dos = false;
    uint64_t size = 0;    // uncompressed, as the central directory says
};

struct ZipDirectory {
    uint64_t members = 0;      // central entries read
    uint64_t declared = 0;     // members the end record counts
    int64_t starts_at = 0;     // where the zip begins: past a program, or 0
    std::string damage;        // why the directories can't be trusted; empty when whole
};

// Reads the zip in the file open as `fd`, `size` bytes long, handing each
// member to `each` as it is read.
ZipDirectory read_zip_directory(int fd, int64_t size, const std::function<void(const ZipMember&)>& each);
