// What a file is, told by its first bytes: an archive this build reads, an
// archive it can't read, a program that may carry an archive after it (a
// self-extractor), or a plain file. Names and extensions play no part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class ArchiveKind : unsigned char {
    plain,
    readable,    // libarchive reads this format
    unreadable,  // an archive all the same: never a clean scan
    program,     // an MS-DOS, Windows or Linux program: an archive may follow it
    compressed,  // a compressed stream: an archive when libarchive finds one in it
};

// The format the start of the file shows, as libarchive numbers it
// (ARCHIVE_FORMAT_ZIP...), 0 when the start shows none or a compression.
struct ArchiveStart {
    ArchiveKind kind = ArchiveKind::plain;
    int format = 0;
    const char* name = nullptr;  // the format, for the reasons told
};

// The first bytes a kind is told by; a file shorter than that gives fewer.
constexpr size_t ARCHIVE_HEAD_SIZE = 512;
// Where ISO 9660 says so: its first volume descriptor.
constexpr int64_t ISO_SIGNATURE_AT = 32769;

// `head` holds the file's first `size` bytes (at most ARCHIVE_HEAD_SIZE);
// `iso` the 5 bytes at ISO_SIGNATURE_AT, or nullptr.
ArchiveStart archive_start(const unsigned char* head, size_t size, const unsigned char* iso);

// The name of an archive format that no reader of this build reads and
// whose extractor finds it after text or a program (`program`: the bytes
// start with one) in `bytes`; nullptr when none is there.
const char* unreadable_after_start(const unsigned char* bytes, size_t size, bool program);

// Why a file of the format no linked reader reads is never a plain file.
std::string unreadable_reason(const char* format);

// Whether `bytes` holds a signature of an archive a self-extractor carries.
bool holds_archive_signature(const unsigned char* bytes, size_t size);

// The last bytes of a zip: its end record and the longest comment.
constexpr int64_t ZIP_TAIL_SIZE = 22 + 65535;
