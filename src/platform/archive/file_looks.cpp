// What the program reads of a file itself.
#include "file_looks.h"

#include <cstring>
#include <memory>

#include "archive_host.h"

// Tells from a file's own bytes whether it is, ends in or carries an archive. The head is read
// once and handed on as a FileStart, so later checks reuse it and read the file again only for
// bytes beyond it. unread_format_after_program and carries_mark share one buffer per thread, so
// each overwrites what the other read there.
ArchiveStart start_of_file(int fd, int64_t size, FileStart& head)
{
    long long got = host_read_at(fd, head.bytes, sizeof head.bytes, 0);
    head.size = got > 0 ? size_t(got) : 0;
    return start_of_read_file(fd, size, head);
}

ArchiveStart start_of_read_file(int fd, int64_t size, const FileStart& head)
{
    unsigned char iso[5];
    bool has_iso = size >= ISO_SIGNATURE_AT + 5 && host_read_at(fd, iso, sizeof iso, ISO_SIGNATURE_AT) == sizeof iso;
    return archive_start(head.bytes, head.size < ARCHIVE_HEAD_SIZE ? head.size : ARCHIVE_HEAD_SIZE,
                         has_iso ? iso : nullptr);
}

bool ends_in_zip(int fd, int64_t size, const FileStart& head)
{
    static thread_local std::unique_ptr<unsigned char[]> room;
    int64_t want = size < ZIP_TAIL_SIZE ? size : ZIP_TAIL_SIZE;
    // A zip end record without a comment is 22 bytes long, so a shorter file can't hold one.
    if (want < 22) return false;
    const unsigned char* tail = head.bytes + (size - want);
    if (size > int64_t(head.size)) {
        if (room == nullptr) room.reset(new unsigned char[ZIP_TAIL_SIZE]);
        if (host_read_at(fd, room.get(), size_t(want), size - want) != want) return false;
        tail = room.get();
    }
    // The end record, or zip64's record and locator before it.
    const unsigned char* end = tail + want - 3;
    // `end` lies three bytes before the tail's end so that p[3] stays inside: of 22 bytes, the
    // last start tried is 18.
    for (const unsigned char* p = tail; p < end; p++) {
        p = static_cast<const unsigned char*>(memchr(p, 'P', size_t(end - p)));
        if (p == nullptr) return false;
        if (p[1] == 'K' && ((p[2] == 5 && p[3] == 6) || (p[2] == 6 && (p[3] == 6 || p[3] == 7)))) return true;
    }
    return false;
}

bool holds_iso_mark(int fd, int64_t size)
{
    unsigned char mark[5];
    return size >= ISO_SIGNATURE_AT + 5 && host_read_at(fd, mark, sizeof mark, ISO_SIGNATURE_AT) == sizeof mark &&
           memcmp(mark, "CD001", 5) == 0;
}

bool gzip_names_its_file(const FileStart& head)
{
    const unsigned char* p = head.bytes;
    // 18 bytes are gzip's 10-byte header and 8-byte trailer. A reserved flag bit (0xE0) rules the
    // file out, and 0x08 is the flag for a stored name.
    return head.size >= 18 && p[0] == 0x1F && p[1] == 0x8B && p[2] == 8 && (p[3] & 0xE0) == 0 && (p[3] & 0x08) != 0;
}

namespace {

// Files are looked at on several threads at once; most never need it.
constexpr size_t MARK_ROOM = 1 << 20;

unsigned char* mark_room()
{
    static thread_local std::unique_ptr<unsigned char[]> room;
    if (room == nullptr) room.reset(new unsigned char[MARK_ROOM]);
    return room.get();
}

}  // namespace

const char* unread_format_after_program(int fd, int64_t)
{
    unsigned char* bytes = mark_room();
    long long got = host_read_at(fd, bytes, MARK_ROOM, 0);
    return got > 0 ? unreadable_after_start(bytes, size_t(got), true) : nullptr;
}

bool carries_mark(int fd, int64_t size)
{
    unsigned char* bytes = mark_room();
    long long got = host_read_at(fd, bytes, MARK_ROOM, 0);
    if (got > 0 && holds_archive_signature(bytes, size_t(got))) return true;
    int64_t tail = size < ZIP_TAIL_SIZE ? size : ZIP_TAIL_SIZE;
    // The first read asked for the whole of a file up to 1 MiB, so only a longer one has its end
    // read apart.
    return size > int64_t(MARK_ROOM) && host_read_at(fd, bytes, size_t(tail), size - tail) == tail &&
           holds_archive_signature(bytes, size_t(tail));
}

