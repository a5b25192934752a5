// The readers this build links, each with its own detection, and the one
// test every file of an upload goes through, the upload itself, a file of
// an upload folder and a member of an archive alike: a file is an archive
// when a linked reader reads a member's header from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_looks.h"

// What asking the readers about a file ends in.
enum class Verdict : unsigned char {
    plain,        // no reader reads a member's header: the data is no such format
    archive,      // a reader reads at least one member's header
    cannot_tell,  // a reader stopped for a reason of this build's (a bound, memory, a method)
};

struct LinkedReader {
    const char* name;
    // Whether the reader's own detection may take the file, by the bytes
    // the program reads itself: never narrower than that detection. Safe
    // on any thread; no library is asked.
    bool (*may_read)(int fd, int64_t size, const FileStart& head, const ArchiveStart& start);
};

// Every reader, in the order they are asked.
constexpr size_t LINKED_READER_COUNT = 2;
extern const LinkedReader LINKED_READERS[LINKED_READER_COUNT];

// How the library's side of the wall asks each reader of LINKED_READERS,
// in their order (`why` says why it can't tell), and whether a gzip
// stream decompresses whole: it hands them to the one test it calls.
struct ReaderQuestions {
    Verdict (*tell[LINKED_READER_COUNT])(int fd, int64_t size, std::string& why);
    bool (*decompresses_whole)(int fd, int64_t size);
};

// The first look at a file, with no library: 0 when no linked reader may
// take it and no format is marked in it, 1 when its start shows a format a
// linked reader reads, 2 when only asking the readers tells.
// `head_read`: `head` holds the file's first bytes already.
int first_look(int fd, int64_t size, FileStart& head, ArchiveStart& start, bool head_read = false);

// The one test, on the library's side of the wall. `why` says why it
// can't tell, and names the format of an archive no linked reader reads.
Verdict classify_file(int fd, int64_t size, std::string& why, const ReaderQuestions& questions);
