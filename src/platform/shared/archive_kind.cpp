#include "archive_kind.h"

#include <archive.h>

#include <cstring>
#include <string>

namespace {

uint32_t crc32_of(const unsigned char* bytes, size_t size)
{
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < size; i++) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; bit++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

// The size test comes before the compare, so a short head fails instead of being read past its
// end: "ustar" at 257 needs 262 bytes. Sizes are passed in because several marks hold zero bytes,
// where strlen would stop.
bool starts(const unsigned char* head, size_t size, const char* magic, size_t magic_size, size_t at = 0)
{
    return size >= at + magic_size && memcmp(head + at, magic, magic_size) == 0;
}

// ARC and its kin: 0x1A, a method byte, then a name of up to 12
// characters ended by a zero byte.
bool is_arc(const unsigned char* head, size_t size)
{
    if (size < 29 || head[0] != 0x1A || head[1] == 0 || head[1] > 0x14) return false;
    // Indexes 2 to 14 leave room for twelve characters and their zero. A zero already at index 2
    // is an empty name and is refused.
    for (size_t i = 2; i < 15; i++) {
        if (head[i] == 0) return i > 2;
        if (head[i] < 0x21 || head[i] > 0x7E) return false;
    }
    return false;
}

// LHA: a header size byte, its checksum, then "-lh?-" or "-lz?-".
bool is_lha(const unsigned char* head, size_t size)
{
    // The method character at index 5 may be anything, and the checksum isn't verified.
    return size >= 21 && head[2] == '-' && head[3] == 'l' && (head[4] == 'h' || head[4] == 'z') && head[6] == '-';
}

// tar: a header block whose checksum holds, as libarchive checks it
// (either sum of the bytes, the checksum field counted as blanks); V7
// tars have no magic to tell them by.
bool is_tar(const unsigned char* head, size_t size)
{
    if (size < 512) return false;
    unsigned long stored = 0;
    size_t at = 148;
    while (at < 156 && head[at] == ' ') at++;
    size_t digits = at;
    while (at < 156 && head[at] >= '0' && head[at] <= '7') stored = stored * 8 + (head[at++] - '0');
    if (at == digits) return false;
    unsigned long sum = 0;
    long signed_sum = 0;
    bool zeros = true;
    for (size_t i = 0; i < 512; i++) {
        unsigned char byte = i >= 148 && i < 156 ? ' ' : head[i];
        sum += byte;
        signed_sum += static_cast<signed char>(byte);
        if (head[i] != 0) zeros = false;
    }
    return !zeros && (stored == sum || long(stored) == signed_sum);
}

// Raw LZMA, as libarchive's detection takes it: a properties byte and a
// dictionary of a power of two or one and a half times one.
bool is_raw_lzma(const unsigned char* head, size_t size)
{
    if (size < 14 || head[0] > (4 * 5 + 4) * 9 + 8) return false;
    uint32_t dictionary = uint32_t(head[1]) | uint32_t(head[2]) << 8 | uint32_t(head[3]) << 16 | uint32_t(head[4]) << 24;
    if (dictionary == 0) return false;
    while ((dictionary & 1) == 0) dictionary >>= 1;
    return dictionary == 1 || dictionary == 3;
}

// A zstd or lz4 skippable frame: 0x184D2A50 to 0x184D2A5F.
bool is_skippable_frame(const unsigned char* head, size_t size)
{
    return size >= 8 && (head[0] & 0xF0) == 0x50 && head[1] == 0x2A && head[2] == 0x4D && head[3] == 0x18;
}

uint32_t adler32_of(const unsigned char* bytes, size_t size)
{
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; i++) {
        a = (a + bytes[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// lzop: its mark, a method of its, and the header's own checksum.
bool is_lzop(const unsigned char* head, size_t size)
{
    if (size < 40 || memcmp(head, "\x89LZO\0\r\n\x1A\n", 9) != 0) return false;
    auto be16 = [head](size_t at) { return unsigned(head[at]) << 8 | head[at + 1]; };
    auto be32 = [head](size_t at) {
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 | uint32_t(head[at + 2]) << 8 | head[at + 3];
    };
    unsigned version = be16(9);
    size_t at = version >= 0x0940 ? 15 : 13;
    if (head[at] < 1 || head[at] > 3) return false;
    uint32_t flags = be32(at + 2);
    at += 6 + ((flags & 0x800) ? 4 : 0) + 8 + (version >= 0x0940 ? 4 : 0);
    if (at + 1 + head[at] + 4 > size) return false;
    at += 1 + head[at];
    uint32_t sum = (flags & 0x1000) ? crc32_of(head + 9, at - 9) : adler32_of(head + 9, at - 9);
    return sum == be32(at);
}

// HA: "HA", a count of files below 0x2000 (text never gives one), then a
// header whose type byte is version 2 with a method of HA's.
bool is_ha(const unsigned char* head, size_t size)
{
    if (size < 8 || head[0] != 'H' || head[1] != 'A' || head[3] >= 0x20 || (head[2] == 0 && head[3] == 0)) return false;
    unsigned type = head[4];
    return type == 0x20 || type == 0x21 || type == 0x22 || type == 0x2E || type == 0x2F;
}

// A FAT boot sector: a jump, a sector size, a power of two sectors a
// cluster, reserved sectors and one or two FATs, and the boot mark.
bool is_fat(const unsigned char* head, size_t size)
{
    if (size < 512 || head[510] != 0x55 || head[511] != 0xAA) return false;
    if (!(head[0] == 0xEB && head[2] == 0x90) && head[0] != 0xE9) return false;
    unsigned sector = head[11] | head[12] << 8, cluster = head[13], reserved = head[14] | head[15] << 8;
    bool sector_ok = sector == 512 || sector == 1024 || sector == 2048 || sector == 4096;
    return sector_ok && cluster != 0 && (cluster & (cluster - 1)) == 0 && reserved > 0 && (head[16] == 1 || head[16] == 2);
}

// A CAB whose reserved field is not zero: cabextract reads it, libarchive
// takes it for no CAB.
bool is_odd_cab(const unsigned char* head, size_t size)
{
    return size >= 36 && memcmp(head, "MSCF", 4) == 0 && memcmp(head + 4, "\0\0\0\0", 4) != 0 && head[25] == 1;
}

// A uuencoded file: a line "begin MODE NAME" (or "begin-base64"), where
// uudecode looks for it, anywhere in the bytes.
bool holds_uuencoding(const unsigned char* bytes, size_t size)
{
    for (size_t at = 0; at + 10 < size; at++) {
        const void* found = memchr(bytes + at, 'b', size - at);
        if (found == nullptr) return false;
        at = size_t(static_cast<const unsigned char*>(found) - bytes);
        if (at + 10 >= size || memcmp(bytes + at, "begin", 5) != 0 || (at > 0 && bytes[at - 1] != '\n')) continue;
        size_t mode = at + 5;
        if (size - mode > 7 && memcmp(bytes + mode, "-base64", 7) == 0) mode += 7;
        if (bytes[mode] != ' ') continue;
        size_t digits = 0;
        while (mode + 1 + digits < size && bytes[mode + 1 + digits] >= '0' && bytes[mode + 1 + digits] <= '7') digits++;
        if (digits >= 3 && digits <= 4 && mode + 2 + digits < size && bytes[mode + 1 + digits] == ' ') return true;
    }
    return false;
}

// ARJ: 0x60 0xEA, a basic header of at most 2,600 bytes and its CRC-32.
bool is_arj(const unsigned char* head, size_t size)
{
    if (size < 8 || head[0] != 0x60 || head[1] != 0xEA) return false;
    size_t header = head[2] | head[3] << 8;
    if (header == 0 || header > 2600 || 4 + header + 4 > size) return false;
    const unsigned char* crc = head + 4 + header;
    uint32_t stored = uint32_t(crc[0]) | uint32_t(crc[1]) << 8 | uint32_t(crc[2]) << 16 | uint32_t(crc[3]) << 24;
    return crc32_of(head + 4, header) == stored;
}

bool holds_arj(const unsigned char* bytes, size_t size)
{
    for (size_t at = 0; at + 8 < size; at++) {
        const void* found = memchr(bytes + at, 0x60, size - at);
        if (found == nullptr) return false;
        at = size_t(static_cast<const unsigned char*>(found) - bytes);
        if (at + 8 >= size || bytes[at + 1] != 0xEA) continue;
        if (is_arj(bytes + at, size - at)) return true;
    }
    return false;
}

// An LHA header of level 0 or 1 anywhere in the bytes, its checksum
// checked: lha finds one after text or a program.
bool holds_lha(const unsigned char* bytes, size_t size)
{
    for (size_t at = 2; at + 22 < size; at++) {
        const void* found = memchr(bytes + at, '-', size - at);
        if (found == nullptr) return false;
        at = size_t(static_cast<const unsigned char*>(found) - bytes);
        if (at < 2 || at + 22 >= size || bytes[at + 1] != 'l' || bytes[at + 4] != '-') continue;
        const unsigned char* header = bytes + at - 2;
        // Level 2 keeps its header's CRC in an extension: its fixed fields tell it.
        if (header[20] == 2 && header[19] == 0x20 && strchr("01234567dsx", header[5]) != nullptr &&
            (header[0] | header[1] << 8) >= 26)
            return true;
        size_t length = header[0];
        if (length < 20 || at + length > size || header[20] > 1) continue;
        unsigned sum = 0;
        for (size_t i = 2; i < 2 + length; i++) sum += header[i];
        if ((sum & 0xFF) == header[1]) return true;
    }
    return false;
}

// Old binary cpio: its mark in either byte order, and a first name that
// ends in its zero byte where its size says. The header has no check of
// its own: without the name's, two bytes of random data would be one.
bool is_binary_cpio(const unsigned char* head, size_t size)
{
    bool little = size >= 26 && head[0] == 0xC7 && head[1] == 0x71;
    bool big = size >= 26 && head[0] == 0x71 && head[1] == 0xC7;
    if (!little && !big) return false;
    size_t name_size = little ? head[20] | head[21] << 8 : head[20] << 8 | head[21];
    if (name_size < 2 || 26 + name_size > size || head[26 + name_size - 1] != 0) return false;
    return memchr(head + 26, 0, name_size - 1) == nullptr;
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
        {"PK\1\2", 4, ARCHIVE_FORMAT_ZIP, "zip"},
        {"PK\6\6", 4, ARCHIVE_FORMAT_ZIP, "zip"},
        {"PK00PK\3\4", 8, ARCHIVE_FORMAT_ZIP, "zip"},
        {"7z\xBC\xAF\x27\x1C", 6, ARCHIVE_FORMAT_7ZIP, "7z"},
        {"Rar!\x1A\x07\x00", 7, ARCHIVE_FORMAT_RAR, "RAR"},
        {"Rar!\x1A\x07\x01\x00", 8, ARCHIVE_FORMAT_RAR_V5, "RAR 5"},
        {"MSCF\0\0\0\0", 8, ARCHIVE_FORMAT_CAB, "CAB"},
        {"!<arch>\n", 8, ARCHIVE_FORMAT_AR, "ar"},
        {"070707", 6, ARCHIVE_FORMAT_CPIO, "cpio"},
        {"070701", 6, ARCHIVE_FORMAT_CPIO, "cpio"},
        {"070702", 6, ARCHIVE_FORMAT_CPIO, "cpio"},
        {"070727", 6, ARCHIVE_FORMAT_CPIO, "cpio"},
    };
    static const Readable COMPRESSED[] = {
        {"\x1F\x8B", 2, 0, "gzip"},       {"BZh", 3, 0, "bzip2"},         {"\xFD" "7zXZ\0", 6, 0, "xz"},
        {"\x28\xB5\x2F\xFD", 4, 0, "zstd"}, {"LZIP", 4, 0, "lzip"},       {"\x04\x22\x4D\x18", 4, 0, "lz4"},
        {"\x1F\x9D", 2, 0, "compress"}, {"\x02\x21\x4C\x18", 4, 0, "lz4"},
    };
    // Formats libarchive has no reader for, by their own marks.
    static const Readable UNREADABLE[] = {
        {"SQZ\x1A", 4, 0, "SQZ"},
        {"HLSQZ", 5, 0, "SQZ"},
        {"hsqs", 4, 0, "squashfs"},
        {"sqsh", 4, 0, "squashfs"},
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
    if (is_ha(head, size)) return {ArchiveKind::unreadable, 0, "HA"};
    if (is_lzop(head, size)) return {ArchiveKind::unreadable, 0, "lzop"};
    // xar's header of 28 bytes, version 1.
    if (starts(head, size, "xar!\0\x1C\0\x01", 8)) return {ArchiveKind::unreadable, 0, "xar"};
    if (is_odd_cab(head, size)) return {ArchiveKind::unreadable, 0, "CAB"};
    if (iso != nullptr && memcmp(iso, "CD001", 5) == 0) return {ArchiveKind::readable, ARCHIVE_FORMAT_ISO9660, "ISO 9660"};
    for (const Readable& r : COMPRESSED) {
        if (starts(head, size, r.magic, r.magic_size)) return {ArchiveKind::compressed, 0, r.name};
    }
    if (is_skippable_frame(head, size)) return {ArchiveKind::compressed, 0, "zstd"};
    if (is_fat(head, size)) return {ArchiveKind::unreadable, 0, "FAT image"};
    if (is_raw_lzma(head, size)) return {ArchiveKind::compressed, 0, "lzma"};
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

const char* unreadable_after_start(const unsigned char* bytes, size_t size, bool program)
{
    if (holds_arj(bytes, size)) return "ARJ";
    if (holds_lha(bytes, size)) return "LHA";
    if (holds_uuencoding(bytes, size)) return "uuencoded";
    if (program) {
        // 7-Zip finds a 7z after a program of any length; libarchive only
        // within the lengths its own self-extractors have.
        for (size_t at = 0; at + 32 <= size; at++) {
            const void* found = memchr(bytes + at, '7', size - at);
            if (found == nullptr) break;
            at = size_t(static_cast<const unsigned char*>(found) - bytes);
            if (at + 32 > size || memcmp(bytes + at, "7z\xBC\xAF\x27\x1C", 6) != 0) continue;
            const unsigned char* crc = bytes + at + 8;
            uint32_t stored = uint32_t(crc[0]) | uint32_t(crc[1]) << 8 | uint32_t(crc[2]) << 16 | uint32_t(crc[3]) << 24;
            if (crc32_of(bytes + at + 12, 20) == stored) return "7z self-extracting";
        }
        // ARC's self-extractors put the archive right after a small program.
        for (size_t at = 2; at + 29 < size; at++) {
            const void* found = memchr(bytes + at, 0x1A, size - at);
            if (found == nullptr) break;
            at = size_t(static_cast<const unsigned char*>(found) - bytes);
            if (at + 29 < size && is_arc(bytes + at, size - at) && bytes[at + 1] >= 1 && bytes[at + 1] <= 11) {
                // Its name is an 8.3 name of capitals, digits and marks.
                bool dot = false;
                for (size_t i = at + 2; bytes[i] != 0; i++) dot = dot || bytes[i] == '.';
                if (dot) return "ARC or PAK";
            }
        }
    }
    return nullptr;
}

std::string unreadable_reason(const char* format)
{
    // "an ARJ", "an LHA", "a ZOO", "a 7z": as the letters are spoken.
    bool vowel = strchr("AEFHILMNORSXaeio", format[0]) != nullptr;
    return std::string(vowel ? "an " : "a ") + format + " archive, which this build can't read";
}
