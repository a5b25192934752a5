/*
 * Finds the end record in the file's tail, works out from it where the central directory and the
 * zip itself begin, then walks the directory and reads the local header each entry points to.
 * Offsets in the entries count from the zip's start, so zip.starts_at is added before each local
 * read. A missing end record or an unreadable directory ends the work before a member is handed
 * out; damage found later does not stop the walk, and the first reason found is the one kept.
 */
#include "zip_directory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "archive_host.h"
#include "archive_kind.h"

namespace {

// Zip numbers stand low byte first and at odd places, so they are put together byte by byte: 50 4B
// gives 0x4B50.
uint32_t u16(const unsigned char* p) { return uint32_t(p[0] | p[1] << 8); }
uint32_t u32(const unsigned char* p) { return u16(p) | u16(p + 2) << 16; }
uint64_t u64(const unsigned char* p) { return u32(p) | uint64_t(u32(p + 4)) << 32; }

// One call may give fewer bytes than asked, so it repeats until all are there; an error or the
// file's end before that fails the whole read.
bool read_at(int fd, int64_t at, void* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        long long n = host_read_at(fd, static_cast<char*>(buffer) + got, size - got, at + int64_t(got));
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

// The local headers lie one after another through the file: they are read
// through a window of it, not a call each.
class Window {
public:
    explicit Window(int fd) : fd_(fd) {}
    bool read(int64_t at, void* buffer, size_t size)
    {
        if (size == 0) return true;  // an empty name: no buffer to fill
        // A request larger than the window goes straight to the file and leaves the window as it
        // was.
        if (size > sizeof bytes_) return read_at(fd_, at, buffer, size);
        // The window is refilled from the position asked for, so headers close behind it need no
        // further call; a step back refills it too. Near the file's end it holds less, which is
        // enough as long as the request is covered.
        if (at < start_ || at + int64_t(size) > start_ + int64_t(held_)) {
            long long got = host_read_at(fd_, bytes_, sizeof bytes_, at);
            start_ = at;
            held_ = got > 0 ? size_t(got) : 0;
            if (held_ < size) return false;
        }
        memcpy(buffer, bytes_ + (at - start_), size);
        return true;
    }

private:
    int fd_;
    int64_t start_ = 0;
    size_t held_ = 0;
    unsigned char bytes_[65536];
};

// `at` stays -1 when no end record is found, and the caller tests just that.
struct End {
    int64_t at = -1;  // of the record that gives the directory: zip64's when there is one
    uint64_t entries = 0;
    uint64_t directory_size = 0;
    uint64_t directory_offset = 0;
};

// The last end record whose comment reaches the file's end.
End find_end(int fd, int64_t size)
{
    End end;
    int64_t tail_size = size < ZIP_TAIL_SIZE ? size : ZIP_TAIL_SIZE;
    std::vector<unsigned char> tail(static_cast<size_t>(tail_size));
    // 22 bytes is an end record without a comment; a shorter file can't hold one.
    if (tail_size < 22 || !read_at(fd, size - tail_size, tail.data(), tail.size())) return end;
    // The search runs backwards, and the comment length must fit exactly, so that the signature's
    // bytes inside a comment are not taken for a record. In a tail of 100 bytes a record with a
    // comment of 10 must stand at 68: 68 + 22 + 10 = 100.
    for (int64_t i = tail_size - 22; i >= 0; i--) {
        const unsigned char* p = tail.data() + i;
        if (memcmp(p, "PK\5\6", 4) != 0 || i + 22 + int64_t(u16(p + 20)) != tail_size) continue;
        end.at = size - tail_size + i;
        end.entries = u16(p + 10);
        end.directory_size = u32(p + 12);
        end.directory_offset = u32(p + 16);
        break;
    }
    // A field with all bits set says that the real value is in the zip64 record. Its locator is
    // the 20 bytes right before the end record; without one the values read so far stand.
    bool wide = end.entries == 0xFFFF || end.directory_size == 0xFFFFFFFF || end.directory_offset == 0xFFFFFFFF;
    unsigned char locator[20];
    if (end.at >= 20 && wide && read_at(fd, end.at - 20, locator, sizeof locator) &&
        memcmp(locator, "PK\6\7", 4) == 0) {
        unsigned char record[56];
        int64_t record_at = int64_t(u64(locator + 8));
        if (record_at >= 0 && read_at(fd, record_at, record, sizeof record) && memcmp(record, "PK\6\6", 4) == 0) {
            // The directory's start is counted back from `at`, so it has to move to the zip64
            // record, which comes before the locator.
            end.at = record_at;
            end.entries = u64(record + 32);
            end.directory_size = u64(record + 40);
            end.directory_offset = u64(record + 48);
        }
    }
    return end;
}

// The local header offset, from the zip64 field where the central one is full.
uint64_t local_offset(const unsigned char* entry, const unsigned char* extra, size_t extra_size)
{
    uint64_t offset = u32(entry + 42);
    if (offset != 0xFFFFFFFF) return offset;
    for (size_t at = 0; at + 4 <= extra_size;) {
        uint32_t id = u16(extra + at), size = u16(extra + at + 2);
        if (at + 4 + size > extra_size) break;
        if (id == 0x0001) {
            // Only the fields that are full in the entry are there, in order.
            size_t field = 0;
            // The offset comes after the two sizes, each there only when full: with one full size
            // it starts at byte 8, and the field must be at least 16 bytes long.
            if (u32(entry + 24) == 0xFFFFFFFF) field += 8;
            if (u32(entry + 20) == 0xFFFFFFFF) field += 8;
            if (field + 8 <= size) return u64(extra + at + 4 + field);
        }
        at += 4 + size;
    }
    return offset;
}

std::string unicode_path(const unsigned char* extra, size_t extra_size)
{
    for (size_t at = 0; at + 4 <= extra_size;) {
        uint32_t id = u16(extra + at), size = u16(extra + at + 2);
        if (at + 4 + size > extra_size) break;
        // The name follows a version byte and a four-byte CRC, so it starts 4 + 5 = 9 bytes into
        // the field and is 5 shorter than the field's size.
        if (id == 0x7075 && size > 5) return std::string(reinterpret_cast<const char*>(extra + at + 9), size - 5);
        at += 4 + size;
    }
    return {};
}

}  // namespace

ZipDirectory read_zip_directory(int fd, int64_t size, const std::function<void(const ZipMember&)>& each)
{
    ZipDirectory zip;
    End end = find_end(fd, size);
    if (end.at < 0) {
        zip.damage = "the zip's end record is missing: the archive is cut short";
        return zip;
    }
    zip.declared = end.entries;
    // The directory is taken to end where the end record begins. With that record at 5000 and a
    // size of 300 it starts at 4700; if its stated offset is 3700, the zip itself begins at 1000.
    int64_t directory_at = end.at - int64_t(end.directory_size);
    zip.starts_at = directory_at - int64_t(end.directory_offset);
    // The size is checked against the file's before it decides how much memory is allocated below.
    if (end.directory_size > uint64_t(size) || directory_at < 0 || zip.starts_at < 0) {
        zip.damage = "the zip's central directory lies outside the file";
        return zip;
    }
    std::vector<unsigned char> directory(static_cast<size_t>(end.directory_size));
    if (!read_at(fd, directory_at, directory.data(), directory.size())) {
        zip.damage = "the zip's central directory can't be read";
        return zip;
    }
    std::vector<uint64_t> offsets;
    std::unique_ptr<Window> headers(new Window(fd));
    size_t at = 0;
    while (at + 46 <= directory.size() && memcmp(&directory[at], "PK\1\2", 4) == 0) {
        const unsigned char* entry = &directory[at];
        size_t name_size = u16(entry + 28), extra_size = u16(entry + 30), comment_size = u16(entry + 32);
        // An entry that runs past the directory ends the walk with `at` short of the end, which
        // the last check reports.
        if (at + 46 + name_size + extra_size + comment_size > directory.size()) break;
        const unsigned char* extra = entry + 46 + name_size;
        ZipMember member;
        member.central.assign(reinterpret_cast<const char*>(entry + 46), name_size);
        member.unicode = unicode_path(extra, extra_size);
        member.attributes = u32(entry + 38);
        member.made_on_dos = entry[5] == 0;
        member.size = u32(entry + 24);
        uint64_t offset = local_offset(entry, extra, extra_size);
        unsigned char local[30];
        std::vector<char> local_name;
        if (headers->read(zip.starts_at + int64_t(offset), local, sizeof local) && memcmp(local, "PK\3\4", 4) == 0) {
            // The local header gives its own name length, which may differ from the central one.
            local_name.resize(u16(local + 26));
            if (headers->read(zip.starts_at + int64_t(offset) + 30, local_name.data(), local_name.size()))
                member.local.assign(local_name.data(), local_name.size());
            else if (zip.damage.empty())
                zip.damage = "a member's local header is cut short";
        } else if (zip.damage.empty()) {
            // The member keeps an empty local name and is still handed out.
            zip.damage = "a member's local header is missing";
        }
        if (zip.damage.empty() && member.local != member.central)
            zip.damage = "a member's local header names another file than the central directory";
        offsets.push_back(offset);
        zip.members++;
        // `member` lasts for this round only: the callee must copy what it wants to keep.
        each(member);
        at += 46 + name_size + extra_size + comment_size;
    }
    // Sorting puts equal offsets side by side, so one pass over neighbours finds a shared header.
    std::sort(offsets.begin(), offsets.end());
    if (zip.damage.empty() && std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end())
        zip.damage = "two members of the central directory share one local header";
    // Bytes left over after the last entry read, or a count other than the end record's, both mean
    // that the walk did not see the directory as declared.
    if (zip.damage.empty() && (at != directory.size() || zip.members != zip.declared))
        zip.damage = "the zip's central directory is cut short or damaged";
    return zip;
}
