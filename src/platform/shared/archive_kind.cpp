#include "archive_kind.h"

#include <archive.h>

#include <cstring>

namespace {

bool starts(const unsigned char* head, size_t size, const char* magic, size_t magic_size, size_t at = 0)
{
    return size >= at + magic_size && memcmp(head + at, magic, magic_size) == 0;
}

// ARJ: 0x60 0xEA and a basic header of at most 2,600 bytes.
bool is_arj(const unsigned char* head, size_t size)
{
    if (size < 8 || head[0] != 0x60 || head[1] != 0xEA) return false;
    unsigned header = head[2] | head[3] << 8;
    return header > 0 && header <= 2600;
}

// ARC and its kin: 0x1A, a method byte, then a name of up to 12
// characters ended by a zero byte.
bool is_arc(const unsigned char* head, size_t size)
{
    if (size < 29 || head[0] != 0x1A || head[1] == 0 || head[1] > 0x14) return false;
    for (size_t i = 2; i < 15; i++) {
        if (head[i] == 0) return i > 2;
        if (head[i] < 0x21 || head[i] > 0x7E) return false;
    }
    return false;
}

// LHA: a header size byte, its checksum, then "-lh?-" or "-lz?-".
bool is_lha(const unsigned char* head, size_t size)
{
    return size >= 21 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') && head[6] == '-';
}

bool is_tar(const unsigned char* head, size_t size) { return starts(head, size, "ustar", 5, 257); }

bool is_binary_cpio(const unsigned char* head, size_t size)
{
    return size >= 26 && ((head[0] == 0xC7 && head[1] == 0x71) || (head[0] == 0x71 && head[1] == 0xC7));
}

}  // namespace

ArchiveStart archive_start(const unsigned char* head, size_t size, const unsigned char* iso)
{
    struct Readable {
        const char* magic;
        size_t magic_size;
        int format;
        const char* name;
    };
    static const Readable READABLE[] = {
        {"PK\3\4", 4, ARCHIVE_FORMAT_ZIP, "zip"},
        {"PK\5\6", 4, ARCHIVE_FORMAT_ZIP, "zip"},
        {"PK\7\10PK\3\4", 8, ARCHIVE_FORMAT_ZIP, "zip"},
        {"7z\xBC\xAF\x27\x1C", 6, ARCHIVE_FORMAT_7ZIP, "7z"},
        {"Rar!\x1A\x07\x00", 7, ARCHIVE_FORMAT_RAR, "RAR"},
        {"Rar!\x1A\x07\x01\x00", 8, ARCHIVE_FORMAT_RAR_V5, "RAR 5"},
        {"MSCF\0\0\0\0", 8, ARCHIVE_FORMAT_CAB, "CAB"},
        {"!<arch>\n", 8, ARCHIVE_FORMAT_AR, "ar"},
        {"070707", 6, ARCHIVE_FORMAT_CPIO, "cpio"},
        {"070701", 6, ARCHIVE_FORMAT_CPIO, "cpio"},
        {"070702", 6, ARCHIVE_FORMAT_CPIO, "cpio"},
    };
    static const Readable COMPRESSED[] = {
        {"\x1F\x8B", 2, 0, "gzip"},       {"BZh", 3, 0, "bzip2"},         {"\xFD" "7zXZ\0", 6, 0, "xz"},
        {"\x28\xB5\x2F\xFD", 4, 0, "zstd"}, {"LZIP", 4, 0, "lzip"},       {"\x04\x22\x4D\x18", 4, 0, "lz4"},
        {"\x1F\x9D", 2, 0, "compress"},
    };
    // Formats libarchive has no reader for, by their own marks.
    static const Readable UNREADABLE[] = {
        {"SQZ\x1A", 4, 0, "SQZ"},
    };
    for (const Readable& r : READABLE) {
        if (starts(head, size, r.magic, r.magic_size)) return {ArchiveKind::readable, r.format, r.name};
    }
    for (const Readable& r : UNREADABLE) {
        if (starts(head, size, r.magic, r.magic_size)) return {ArchiveKind::unreadable, 0, r.name};
    }
    if (starts(head, size, "**ACE**", 7, 7)) return {ArchiveKind::unreadable, 0, "ACE"};
    if (is_lha(head, size)) return {ArchiveKind::readable, ARCHIVE_FORMAT_LHA, "LHA"};
    if (is_tar(head, size)) return {ArchiveKind::readable, ARCHIVE_FORMAT_TAR, "tar"};
    if (is_binary_cpio(head, size)) return {ArchiveKind::readable, ARCHIVE_FORMAT_CPIO, "cpio"};
    // Read by the program's own readers of their headers (format_readers.h).
    if (starts(head, size, "ZOO ", 4)) return {ArchiveKind::readable, 0, "ZOO"};
    if (is_arj(head, size)) return {ArchiveKind::readable, 0, "ARJ"};
    if (is_arc(head, size)) return {ArchiveKind::readable, 0, "ARC"};
    if (iso != nullptr && memcmp(iso, "CD001", 5) == 0) return {ArchiveKind::readable, ARCHIVE_FORMAT_ISO9660, "ISO 9660"};
    for (const Readable& r : COMPRESSED) {
        if (starts(head, size, r.magic, r.magic_size)) return {ArchiveKind::compressed, 0, r.name};
    }
    if (starts(head, size, "MZ", 2) || starts(head, size, "\x7F" "ELF", 4)) return {ArchiveKind::program, 0, "program"};
    return {};
}

bool holds_archive_signature(const unsigned char* bytes, size_t size)
{
    static const char* const MARKS[] = {"PK\3\4", "PK\5\6", "Rar!\x1A\x07", "7z\xBC\xAF\x27\x1C", "MSCF\0\0\0\0", "-l"};
    static const size_t MARK_SIZES[] = {4, 4, 6, 6, 8, 2};
    for (size_t m = 0; m < sizeof MARK_SIZES / sizeof MARK_SIZES[0]; m++) {
        const unsigned char* end = bytes + size;
        for (const unsigned char* at = bytes; at < end; at++) {
            at = static_cast<const unsigned char*>(memchr(at, MARKS[m][0], size_t(end - at)));
            if (at == nullptr) break;
            size_t offset = size_t(at - bytes);
            if (!starts(bytes, size, MARKS[m], MARK_SIZES[m], offset)) continue;
            // LHA's mark sits two bytes into its header.
            if (MARKS[m][0] != '-' || (offset >= 2 && is_lha(at - 2, size - (offset - 2)))) return true;
        }
    }
    // ARJ's main header: its mark, a header size ARJ allows and the main header's type.
    for (const unsigned char* at = bytes; size >= 11 && at + 11 <= bytes + size; at++) {
        at = static_cast<const unsigned char*>(memchr(at, 0x60, size_t(bytes + size - 11 - at)));
        if (at == nullptr) break;
        unsigned header = at[2] | at[3] << 8;
        if (at[1] == 0xEA && header >= 30 && header <= 2600 && at[10] == 2) return true;
    }
    return false;
}

bool named_like_archive(const char* name)
{
    static const char* const EXTENSIONS[] = {"zip", "arj", "lzh", "lha", "arc", "zoo", "rar", "7z", "cab", "tar",
                                             "gz",  "tgz", "bz2", "xz",  "zst", "lz",  "ace", "pak", "sqz", "iso",
                                             "cpio", "jar"};
    const char* dot = strrchr(name, '.');
    if (dot == nullptr) return false;
    for (const char* extension : EXTENSIONS) {
        if (strcasecmp(dot + 1, extension) == 0) return true;
    }
    return false;
}
