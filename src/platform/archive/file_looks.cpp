// What the program reads of a file itself.
#include "file_looks.h"

#include <memory>

#include "archive_host.h"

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
    unsigned char read_tail[1022];
    int64_t want = size < int64_t(sizeof read_tail) ? size : int64_t(sizeof read_tail);
    const unsigned char* tail = read_tail;
    if (want < 22) return false;
    if (size <= int64_t(head.size)) tail = head.bytes + (size - want);
    else if (host_read_at(fd, read_tail, size_t(want), size - want) != want) return false;
    for (int64_t at = want - 22; at >= 0; at--) {
        const unsigned char* p = tail + at;
        if (p[0] == 'P' && p[1] == 'K' && p[2] == 5 && p[3] == 6 && at + 22 + (p[20] | p[21] << 8) == want) return true;
    }
    return false;
}

bool carries_mark(int fd, int64_t size)
{
    // Files are looked at on several threads at once; most never need it.
    constexpr size_t MARK_ROOM = 1 << 20;
    static thread_local std::unique_ptr<unsigned char[]> room;
    if (room == nullptr) room.reset(new unsigned char[MARK_ROOM]);
    unsigned char* bytes = room.get();
    long long got = host_read_at(fd, bytes, MARK_ROOM, 0);
    if (got > 0 && holds_archive_signature(bytes, size_t(got))) return true;
    int64_t tail = size < ZIP_TAIL_SIZE ? size : ZIP_TAIL_SIZE;
    return size > int64_t(MARK_ROOM) && host_read_at(fd, bytes, size_t(tail), size - tail) == tail &&
           holds_archive_signature(bytes, size_t(tail));
}

