// What the program's own readers share: member data read in turn, counted,
// and the checks their formats use.
#include "format_readers.h"

#include "archive_host.h"
#include "archive_run.h"

namespace {

// Gives the format readers their common parts: stored data read by position, counting against the
// run's bound, and CRC-32. A reader's MemberData is wrapped by open_unpacked in a DataMember,
// whose reads are counted before the caller gets the bytes. A failed read returns -1 with the
// reason in archive_run.member_failure, where a bound that stopped the run takes precedence over
// short data.
void run_member_ends_short()
{
    archive_run.member_failure = archive_run.stopped_by != nullptr ? archive_run.stopped_by : "the member's data ends short";
}

}  // namespace

MemberListing member_listing;

#ifndef GAVREL_LHASA
MemberData lzh_unpacked(const char*, MemberData, int64_t) { return MemberData(); }
#endif

long DataMember::read(unsigned char* buffer, size_t size)
{
    long got = data(buffer, size);
    if (got < 0 || !count_member_bytes(got)) {
        run_member_ends_short();
        return -1;
    }
    return got;
}

long counted_library_read(long got)
{
    if (got > 0 && !count_member_bytes(got)) {
        archive_run.member_failure = archive_run.stopped_by;
        return -1;
    }
    return got;
}

std::unique_ptr<OpenMember> open_unpacked(MemberData data, const char* format, unsigned method)
{
    if (data) return std::unique_ptr<OpenMember>(new DataMember(data));
    archive_run.member_failure = std::string("the member is packed in ") + format + "'s method " + std::to_string(method) +
                                 ", which this build can't decompress";
    return nullptr;
}

MemberData stored_data(int fd, int64_t at, int64_t size)
{
    struct Stored {
        int fd;
        int64_t at;
        int64_t left;
    };
    // Copying a std::function copies its lambda, so the position lives in shared state: each copy
    // goes on where the last read stopped.
    std::shared_ptr<Stored> stored(new Stored{fd, at, size});
    return [stored](unsigned char* buffer, size_t most) {
        if (stored->left <= 0) return 0L;
        if (int64_t(most) > stored->left) most = size_t(stored->left);
        long long got = host_read_at(stored->fd, buffer, most, stored->at);
        // The file ending while `left` is above 0 is a failure, not the member's end.
        if (got <= 0) return -1L;
        stored->at += got;
        stored->left -= got;
        return long(got);
    };
}

uint32_t crc32_of(const unsigned char* bytes, size_t size)
{
    struct Table {
        uint32_t entries[256];
        Table()
        {
            for (uint32_t n = 0; n < 256; n++) {
                uint32_t c = n;
                for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
                entries[n] = c;
            }
        }
    };
    // Built on the first call; C++ lets one thread initialise a local static while others wait.
    static const Table crc_table;
    const uint32_t* table = crc_table.entries;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
