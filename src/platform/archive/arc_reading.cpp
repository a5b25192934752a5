// ARC and the archives of its kin, listed by their own headers: every
// member's name is matched; a stored or packed (run-length) member's data
// is read, the others' never.
#include <cstring>
#include <string>

#include "archive_host.h"
#include "archive_kind.h"
#include "archive_run.h"
#include "format_readers.h"

namespace {

ArchiveRun& run = archive_run;

struct ArcHeader {
    unsigned method = 0;
    std::string name;
    int64_t data_at = 0;
    uint32_t packed = 0;
};

enum class Got { header, end, damaged };

Got read_header(int fd, int64_t size, int64_t at, ArcHeader& header)
{
    unsigned char bytes[29];
    long long got = host_read_at(fd, bytes, sizeof bytes, at);
    if (got < 2 || bytes[0] != 0x1A) return Got::damaged;
    header.method = bytes[1];
    if (header.method == 0) return Got::end;
    // Method 1, the first stored form, has no original size.
    size_t header_size = header.method == 1 ? 25 : 29;
    if (got < (long long)header_size) return Got::damaged;
    const char* name = reinterpret_cast<const char*>(bytes + 2);
    header.name.assign(name, strnlen(name, 13));
    header.packed = le32(bytes + 15);
    header.data_at = at + int64_t(header_size);
    if (header.name.empty() || header.data_at + header.packed > size) return Got::damaged;
    return Got::header;
}

bool detects(int, int64_t, const unsigned char* head, size_t size)
{
    ArchiveStart start = archive_start(head, size < ARCHIVE_HEAD_SIZE ? size : ARCHIVE_HEAD_SIZE, nullptr);
    return start.kind == ArchiveKind::readable && start.format == 0 && strcmp(start.name, "ARC") == 0;
}

// Methods 20 to 29 hold the archive's comments and other information, no file.
bool is_information(unsigned method) { return method >= 20 && method < 30; }

template <typename Each>
void each_header(ArchiveTree* tree, int fd, int64_t size, Each each)
{
    int64_t at = 0;
    ArcHeader header;
    for (uint32_t member = 0;;) {
        Got got = read_header(fd, size, at, header);
        if (got == Got::end) return;
        if (got == Got::damaged) {
            if (tree != nullptr) damage(*tree, "the ARC archive can't be read to its end: a header is damaged");
            return;
        }
        at = header.data_at + header.packed;
        if (is_information(header.method)) continue;
        if (!each(header, member++)) return;
    }
}

// Packed data repeats a byte with 0x90 and a count; 0x90 0 is 0x90 itself.
struct Unpacking {
    MemberData packed;
    unsigned char in[4096];
    size_t in_at = 0, in_size = 0;
    int last = -1;
    unsigned repeats = 0;
    bool failed = false;
    int next_in()
    {
        if (in_at == in_size) {
            long got = packed(in, sizeof in);
            if (got < 0) failed = true;
            if (got <= 0) return -1;
            in_at = 0;
            in_size = size_t(got);
        }
        return in[in_at++];
    }
    long read(unsigned char* buffer, size_t size)
    {
        size_t made = 0;
        while (made < size) {
            if (repeats > 0) {
                buffer[made++] = (unsigned char)last;
                repeats--;
                continue;
            }
            int c = next_in();
            if (c < 0) break;
            if (c != 0x90) {
                buffer[made++] = (unsigned char)(last = c);
                continue;
            }
            int count = next_in();
            if (count < 0) break;
            if (count == 0) buffer[made++] = (unsigned char)(last = 0x90);
            else if (last >= 0) repeats = unsigned(count) - 1;
        }
        if (failed && made == 0) return -1;
        return long(made);
    }
};

MemberData data_of(int fd, const ArcHeader& header)
{
    MemberData stored = stored_data(fd, header.data_at, header.packed);
    if (header.method == 1 || header.method == 2) return stored;
    if (header.method != 3) return MemberData();
    std::shared_ptr<Unpacking> unpacking(new Unpacking);
    unpacking->packed = stored;
    return [unpacking](unsigned char* buffer, size_t size) { return unpacking->read(buffer, size); };
}

bool read_tree(ArchiveTree& tree)
{
    each_header(&tree, tree.fd, tree.size, [&tree](const ArcHeader& header, uint32_t member) {
        uint32_t node;
        if (!list_member(tree, header.name, Kind::file, member, node)) return false;
        return look_into_listed(tree, node, member, data_of(tree.fd, header));
    });
    return true;
}

std::unique_ptr<OpenMember> open_member(int fd, int64_t size, uint32_t wanted, bool& damaged)
{
    std::unique_ptr<OpenMember> open;
    bool found = false;
    each_header(nullptr, fd, size, [&](const ArcHeader& header, uint32_t member) {
        if (member != wanted) return true;
        found = true;
        MemberData data = data_of(fd, header);
        if (!data) {
            run.member_failure = "the member is packed in ARC's method " + std::to_string(header.method) +
                                 ", which this build can't decompress";
        } else {
            open.reset(new DataMember(data));
        }
        return false;
    });
    if (!found) {
        damaged = true;
        run.member_failure = "the archive can't be read again to the member";
    }
    return open;
}

}  // namespace

extern const FormatReader ARC_READER = {"ARC", detects, read_tree, open_member, 0};
