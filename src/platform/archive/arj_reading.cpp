// ARJ, plain or after a self-extractor's stub, listed by its own headers:
// every member's name is matched; a member stored or packed in method 4
// is read, one packed in methods 1 to 3 where this build has liblhasa; a
// garbled one never is.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "archive_host.h"
#include "archive_run.h"
#include "format_readers.h"

namespace {

ArchiveRun& run = archive_run;

constexpr unsigned BASIC_HEADER_LIMIT = 2600;
// Where a self-extractor's stub may end and its archive start.
constexpr int64_t STUB_SEARCH_LIMIT = 1 << 20;

struct ArjHeader {
    unsigned char bytes[BASIC_HEADER_LIMIT];
    unsigned size = 0;  // 0 at the archive's end
    int64_t data_at = 0;
};

enum class Got { header, end, damaged };

// The header at `at`: its basic header, checked by its CRC, and the
// extended headers after it passed over.
Got read_header(int fd, int64_t file_size, int64_t at, ArjHeader& header)
{
    unsigned char start[4];
    if (host_read_at(fd, start, 4, at) != 4 || start[0] != 0x60 || start[1] != 0xEA) return Got::damaged;
    header.size = le16(start + 2);
    if (header.size == 0) return Got::end;
    if (header.size < 30 || header.size > BASIC_HEADER_LIMIT) return Got::damaged;
    unsigned char crc[4];
    if (host_read_at(fd, header.bytes, header.size, at + 4) != header.size ||
        host_read_at(fd, crc, 4, at + 4 + header.size) != 4 || crc32_of(header.bytes, header.size) != le32(crc))
        return Got::damaged;
    int64_t next = at + 4 + header.size + 4;
    for (int extended = 0; extended < 64; extended++) {
        unsigned char size[2];
        if (host_read_at(fd, size, 2, next) != 2) return Got::damaged;
        next += 2;
        if (le16(size) == 0) break;
        next += le16(size) + 4;
        if (next > file_size) return Got::damaged;
    }
    header.data_at = next;
    return Got::header;
}

// The name a header gives, up to its zero byte, inside the basic header.
std::string name_of(const ArjHeader& header)
{
    unsigned first = header.bytes[0];
    if (first >= header.size) return std::string();
    const char* name = reinterpret_cast<const char*>(header.bytes + first);
    return std::string(name, strnlen(name, header.size - first));
}

uint32_t packed_size(const ArjHeader& header) { return le32(header.bytes + 12); }
uint32_t original_size(const ArjHeader& header) { return le32(header.bytes + 16); }

// Method 4: LZ77 in a window of 26,624 bytes, each length and distance
// a run of one bits that picks a width, then that many bits, high bit first.
struct FastestUnpacking {
    MemberData packed;
    int64_t left = 0;  // bytes still to make
    static constexpr unsigned WINDOW = 26624;
    unsigned char window[WINDOW];
    unsigned at = 0;
    unsigned copy_from = 0, copy_left = 0;
    unsigned char in[4096];
    size_t in_at = 0, in_size = 0;
    uint32_t bits = 0;
    int bit_count = 0;
    bool failed = false;
    int bit()
    {
        if (bit_count == 0) {
            if (in_at == in_size) {
                long got = failed ? -1 : packed(in, sizeof in);
                if (got <= 0) {
                    failed = true;
                    return -1;
                }
                in_at = 0;
                in_size = size_t(got);
            }
            bits = in[in_at++];
            bit_count = 8;
        }
        bit_count--;
        return (bits >> bit_count) & 1;
    }
    long bits_of(int width)
    {
        long value = 0;
        for (int i = 0; i < width; i++) {
            int b = bit();
            if (b < 0) return -1;
            value = value << 1 | b;
        }
        return value;
    }
    // A width from `first` up to `last` bits, each one bit adding the values below it.
    long code(int first, int last)
    {
        long plus = 0, power = 1L << first;
        int width = first;
        for (; width < last; width++) {
            int b = bit();
            if (b < 0) return -1;
            if (b == 0) break;
            plus += power;
            power <<= 1;
        }
        long value = width != 0 ? bits_of(width) : 0;
        return value < 0 ? -1 : value + plus;
    }
    long read(unsigned char* buffer, size_t size)
    {
        size_t made = 0;
        while (made < size && left > 0) {
            if (copy_left == 0) {
                long length = code(0, 7);
                if (length < 0) break;
                if (length == 0) {
                    long byte = bits_of(8);
                    if (byte < 0) break;
                    copy_from = at;
                    window[at] = (unsigned char)byte;
                    copy_left = 1;
                } else {
                    long distance = code(9, 13);
                    if (distance < 0 || distance >= long(WINDOW)) {
                        failed = true;
                        break;
                    }
                    copy_left = unsigned(length) + 2;
                    copy_from = (at + WINDOW - unsigned(distance) - 1) % WINDOW;
                }
            }
            // A literal is the byte just put at `at`, a copy reads behind it.
            unsigned char c = window[copy_from];
            copy_from = (copy_from + 1) % WINDOW;
            copy_left--;
            window[at] = c;
            at = (at + 1) % WINDOW;
            buffer[made++] = c;
            left--;
        }
        return made == 0 && left > 0 ? -1 : long(made);
    }
};

// Methods 1 to 3 pack as LZH's -lh6- and -lh7- do, in a smaller window.
MemberData data_of(int fd, const ArjHeader& header)
{
    MemberData stored = stored_data(fd, header.data_at, packed_size(header));
    unsigned method = header.bytes[5];
    if (method == 0) return stored;
    if (method <= 3) return lzh_unpacked("-lh7-", stored, original_size(header));
    if (method != 4) return MemberData();
    std::shared_ptr<FastestUnpacking> fastest(new FastestUnpacking);
    fastest->packed = stored;
    fastest->left = original_size(header);
    return [fastest](unsigned char* buffer, size_t size) { return fastest->read(buffer, size); };
}

int64_t arj_start(int fd, int64_t size)
{
    unsigned char head[4];
    if (host_read_at(fd, head, 4, 0) == 4 && head[0] == 0x60 && head[1] == 0xEA) return 0;
    return arj_after_stub(fd, size);
}

bool detects(int fd, int64_t size, const unsigned char* head, size_t head_size)
{
    if (head_size >= 2 && head[0] == 0x60 && head[1] == 0xEA) return true;
    return head_size >= 2 && head[0] == 'M' && head[1] == 'Z' && arj_after_stub(fd, size) >= 0;
}

// Calls `each` with every file header after the main one, in turn; false
// when the archive can't be read at all.
template <typename Each>
bool each_header(ArchiveTree* tree, int fd, int64_t size, Each each)
{
    int64_t at = arj_start(fd, size);
    ArjHeader header;
    if (at < 0 || read_header(fd, size, at, header) != Got::header) return false;
    at = header.data_at;  // the main header holds no data
    for (uint32_t member = 0;; member++) {
        Got got = read_header(fd, size, at, header);
        if (got == Got::end) return true;
        if (got == Got::damaged) {
            if (tree != nullptr) damage(*tree, "the ARJ archive can't be read to its end: a header is damaged");
            return true;
        }
        if (!each(header, member)) return true;
        at = header.data_at + packed_size(header);
    }
}

bool read_tree(ArchiveTree& tree)
{
    bool listed = each_header(&tree, tree.fd, tree.size, [&tree](const ArjHeader& header, uint32_t member) {
        unsigned flags = header.bytes[4];
        unsigned type = header.bytes[6];
        Kind kind = type == 3 ? Kind::folder : Kind::file;
        uint32_t node;
        if (!member_listing.list(tree, name_of(header), kind, member, node)) return false;
        // A volume label is a name MS-DOS shows nowhere, but is matched.
        if (type == 4 && node != NO_NODE && node != 0) tree.nodes[node].kind = Kind::never_read;
        // A member continued in the next volume, or garbled with a
        // password, can't be read from this file alone.
        bool whole = (flags & 0x05) == 0;
        return member_listing.look_into(tree, node, member, whole ? data_of(tree.fd, header) : MemberData());
    });
    if (!listed) run.failure = "the ARJ archive can't be read: its main header is damaged";
    return listed;
}

std::unique_ptr<OpenMember> open_member(int fd, int64_t size, uint32_t wanted, bool& damaged)
{
    auto open_found = [fd](const ArjHeader& header) -> std::unique_ptr<OpenMember> {
        unsigned flags = header.bytes[4];
        if (flags & 0x01) run.member_failure = "the member is garbled with a password";
        else if (flags & 0x04) run.member_failure = "the member goes on in the next volume";
        else return open_unpacked(data_of(fd, header), "ARJ", header.bytes[5]);
        return nullptr;
    };
    return open_walked_member(
        wanted, damaged, [fd, size](const auto& each) { each_header(nullptr, fd, size, each); }, open_found);
}

}  // namespace

int64_t arj_after_stub(int fd, int64_t size)
{
    // The main header, its CRC right, in the stub's first MiB.
    static thread_local std::unique_ptr<unsigned char[]> room;
    if (room == nullptr) room.reset(new unsigned char[STUB_SEARCH_LIMIT]);
    unsigned char* bytes = room.get();
    int64_t want = size < STUB_SEARCH_LIMIT ? size : STUB_SEARCH_LIMIT;
    long long got = host_read_at(fd, bytes, size_t(want), 0);
    if (got < 2 || bytes[0] != 'M' || bytes[1] != 'Z') return -1;
    for (long long at = 2; at + 4 < got; at++) {
        const unsigned char* p = static_cast<const unsigned char*>(memchr(bytes + at, 0x60, size_t(got - at)));
        if (p == nullptr) break;
        at = p - bytes;
        if (at + 4 >= got || p[1] != 0xEA) continue;
        unsigned header_size = le16(p + 2);
        if (header_size < 30 || header_size > BASIC_HEADER_LIMIT || at + 8 + header_size > got) continue;
        if (p[4 + 6] != 2) continue;  // the main header's file type
        if (crc32_of(p + 4, header_size) == le32(p + 4 + header_size)) return at;
    }
    return -1;
}

extern const FormatReader ARJ_READER = {"ARJ", detects, read_tree, open_member, 0};
