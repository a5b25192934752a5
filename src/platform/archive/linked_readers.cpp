// The readers this build links and the one test of a file.
#include "linked_readers.h"

#include "archive_host.h"
#include "format_readers.h"
#include "format_registry.h"

namespace {

// libarchive's own detection, with every format and compression it reads
// here: a format at the start, a compressed stream, a zip's end record, or
// a program that carries an archive's mark.
bool libarchive_may_read(int fd, int64_t size, const FileStart& head, const ArchiveStart& start)
{
    switch (start.kind) {
    case ArchiveKind::readable:
    case ArchiveKind::compressed:
        return true;
    case ArchiveKind::unreadable:
        return false;
    case ArchiveKind::program:
        return carries_mark(fd, size) || ends_in_zip(fd, size, head);
    case ArchiveKind::plain:
        break;
    }
    return ends_in_zip(fd, size, head) || holds_iso_mark(fd, size);
}

// The program's own readers (LZH, RAR, ARJ, ARC, ZOO) detect their format
// by its headers, checked as they are read, also after a self-extractor's
// stub.
bool own_reader_may_read(int fd, int64_t size, const FileStart& head, const ArchiveStart& start)
{
    if (format_reader_for(fd, size, head.bytes, head.size) != nullptr) return true;
    return start.kind == ArchiveKind::program && format_reader_after_stub(fd, size);
}

// The name of a format no linked reader reads, marked at the start or
// where its extractor looks for it after text or a program.
const char* unread_format(int fd, int64_t size, const FileStart& head, const ArchiveStart& start)
{
    if (start.kind == ArchiveKind::unreadable) return start.name;
    if (start.kind == ArchiveKind::program) return unread_format_after_program(fd, size);
    if (start.kind == ArchiveKind::plain) return unreadable_after_start(head.bytes, head.size, false);
    return nullptr;
}

}  // namespace

const LinkedReader LINKED_READERS[LINKED_READER_COUNT] = {
    {"the program's own readers", own_reader_may_read},
    {"libarchive", libarchive_may_read},
};

int first_look(int fd, int64_t size, FileStart& head, ArchiveStart& start, bool head_read)
{
    start = head_read ? start_of_read_file(fd, size, head) : start_of_file(fd, size, head);
    if (start.kind == ArchiveKind::readable) return 1;
    for (size_t i = 0; i < LINKED_READER_COUNT; i++) {
        if (LINKED_READERS[i].may_read(fd, size, head, start)) return 2;
    }
    return unread_format(fd, size, head, start) != nullptr ? 2 : 0;
}

Verdict classify_file(int fd, int64_t size, std::string& why, const ReaderQuestions& questions)
{
    static FileStart head;
    ArchiveStart start = start_of_file(fd, size, head);
    std::string stopped;
    for (size_t i = 0; i < LINKED_READER_COUNT; i++) {
        if (!LINKED_READERS[i].may_read(fd, size, head, start)) continue;
        std::string reason;
        Verdict verdict = questions.tell[i](fd, size, reason);
        if (verdict == Verdict::archive) return verdict;
        if (verdict == Verdict::cannot_tell && stopped.empty()) stopped = reason;
    }
    if (const char* format = unread_format(fd, size, head, start)) {
        why = unreadable_reason(format);
        return Verdict::cannot_tell;
    }
    // gunzip -N writes the one file under the name the stream keeps.
    if (gzip_names_its_file(head) && questions.decompresses_whole(fd, size)) {
        why = "a gzip stream of one file it names, which this build can't read as an archive";
        return Verdict::cannot_tell;
    }
    if (stopped.empty()) return Verdict::plain;
    why = stopped;
    return Verdict::cannot_tell;
}
