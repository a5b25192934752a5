// The readers of formats that libarchive reads in part or not at all:
// LZH of every system (liblhasa), RAR 1.5 to 4 solid or not (libunarr),
// and ARJ, ARC and ZOO, listed by their own headers. Each is in a file of
// its own, behind the same three calls: whether a file is its format,
// its members into the node store, and one member's data. They run where
// libarchive runs, on the library side of the wall.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive_nodes.h"
#include "archive_run.h"

// A member's data, read in turn: bytes, 0 at its end, -1 on failure
// with run.member_failure saying why.
using MemberData = std::function<long(unsigned char* buffer, size_t size)>;

struct OpenMember {
    virtual ~OpenMember() = default;
    virtual long read(unsigned char* buffer, size_t size) = 0;
};

struct FormatReader {
    const char* name;
    // Whether the file open as `fd`, whose first bytes are `head`, is of
    // this format (a self-extractor's stub before it included).
    bool (*detects)(int fd, int64_t size, const unsigned char* head, size_t head_size);
    // Lists the members into `tree`, looking into each file's data; false
    // with run.failure when the file can't be read as the format at all.
    bool (*read_tree)(ArchiveTree& tree);
    // Member number `member` open for reading; nullptr with
    // run.member_failure, and `damaged` when the data is at fault.
    std::unique_ptr<OpenMember> (*open_member)(int fd, int64_t size, uint32_t member, bool& damaged);
    // The libarchive format whose names of the same file are matched as
    // well, 0 for none.
    int libarchive_format;
};

// Where an ARJ archive starts after a self-extractor's stub, -1 for none.
int64_t arj_after_stub(int fd, int64_t size);

// What the readers hand their members to: the listing libarchive's
// members go through too, which looks into each for an inner archive with
// every reader. archive_reading.cpp hands it over as it loads the readers.
struct MemberListing {
    // A member as a reader listed it, counted against the run's bounds:
    // its node, NO_NODE for none; false when the listing must stop.
    bool (*list)(ArchiveTree& tree, std::string_view path, Kind kind, uint32_t member, uint32_t& node);
    // Looks into a file member's data for an archive; `data` null when the
    // reader can't decompress it, and then it can't be told from one. False
    // when a bound stops the listing.
    bool (*look_into)(ArchiveTree& tree, uint32_t node, uint32_t member, const MemberData& data);
    // The paths of the files libarchive lists, read as `format`, in turn.
    std::vector<std::string> (*libarchive_file_paths)(ArchiveTree& tree, int format);
};
extern MemberListing member_listing;

// A member read through the same reader as while the tree was listed,
// counted against the run's bound.
struct DataMember : OpenMember {
    MemberData data;
    explicit DataMember(MemberData member_data) : data(std::move(member_data)) {}
    long read(unsigned char* buffer, size_t size) override;
};
// A member read straight from a library's reader: `got` as the reader
// gave it, -1 with run.member_failure once the run's bound is reached.
long counted_library_read(long got);
// A member read through `Reading`, a library's reader of the archive open
// as `fd`, counted against the run's bound.
template <typename Reading>
struct LibraryMember : OpenMember {
    Reading reading;
    LibraryMember(int fd, int64_t size) : reading(fd, size) {}
    long read(unsigned char* buffer, size_t size) override { return counted_library_read(reading.read(buffer, size)); }
};
// The member `data` reads, open; nullptr with run.member_failure when
// `data` is null, this build having no decoder for `format`'s `method`.
std::unique_ptr<OpenMember> open_unpacked(MemberData data, const char* format, unsigned method);
// Member number `wanted` found again by `walk`, a reader's walk that calls
// its argument with each member's header and number until it returns
// false, and opened by `open_found` from its header; a member not found
// again means the archive is damaged.
template <typename Walk, typename OpenFound>
std::unique_ptr<OpenMember> open_walked_member(uint32_t wanted, bool& damaged, Walk walk, OpenFound open_found)
{
    std::unique_ptr<OpenMember> open;
    bool found = false;
    walk([&](const auto& header, uint32_t member) {
        if (member != wanted) return true;
        found = true;
        open = open_found(header);
        return false;
    });
    if (!found) {
        damaged = true;
        archive_run.member_failure = "the archive can't be read again to the member";
    }
    return open;
}
// The data of a member stored as it is, `size` bytes at `at` of the file.
MemberData stored_data(int fd, int64_t at, int64_t size);
// The data `size` bytes long that an LZH method (-lh5-, -lh7-...) packed
// as `packed`, made by liblhasa's decoder: what ARJ's methods 1 to 3 and
// ZOO's method 2 pack as well. Null when this build has no such decoder.
MemberData lzh_unpacked(const char* method, MemberData packed, int64_t size);
// The CRC-32 that ARJ and zip check their headers and data by.
uint32_t crc32_of(const unsigned char* bytes, size_t size);
inline uint32_t le16(const unsigned char* p) { return uint32_t(p[0] | p[1] << 8); }
inline uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }
