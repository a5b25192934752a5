// ARC and the archives of its kin, listed by their own headers: every
// member's name is matched; the data of the methods ARC 5 writes (stored,
// packed, squeezed, crunched) and of squashed members is read, the
// others' never.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "archive_host.h"
#include "archive_kind.h"
#include "archive_run.h"
#include "format_readers.h"

namespace {

// Walks an ARC file from header to header, each one telling where the next begins, and hands the
// members to the shared listing code. A member's data is a chain of stages that pull bytes from
// one another on demand: stored bytes, then unsqueezing or uncrunching, then the expansion of
// repeats, then a cut at the original size. Each decoding stage keeps its state between calls, and
// damage it meets is noted in its byte source. Opening one member repeats the same walk, so the
// member numbers agree with those of the listing.
ArchiveRun& run = archive_run;

struct ArcHeader {
    unsigned method = 0;
    std::string name;
    int64_t data_at = 0;
    uint32_t packed = 0;
    uint32_t original = 0;
};

enum class Got { header, end, damaged };

Got read_header(int fd, int64_t size, int64_t at, ArcHeader& header)
{
    // Sized for the longer header; a shorter read is no error yet, since the end marker takes just
    // two bytes and method 1 needs 25.
    unsigned char bytes[29];
    long long got = host_read_at(fd, bytes, sizeof bytes, at);
    if (got < 2 || bytes[0] != 0x1A) return Got::damaged;
    header.method = bytes[1];
    if (header.method == 0) return Got::end;
    // Method 1, the first stored form, has no original size.
    size_t header_size = header.method == 1 ? 25 : 29;
    if (got < (long long)header_size) return Got::damaged;
    const char* name = reinterpret_cast<const char*>(bytes + 2);
    // The name field has 13 bytes and may lack a terminator, so the length is bounded by the
    // field.
    header.name.assign(name, strnlen(name, 13));
    header.packed = le32(bytes + 15);
    header.original = header.method == 1 ? header.packed : le32(bytes + 25);
    header.data_at = at + int64_t(header_size);
    // Data that would run past the end of the file counts as damage, so the next header is never
    // looked for beyond the file's size. The sum is made in 64 bits and can't wrap.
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
    // The callback gets a header that is reused for the next member, so it must copy what it
    // keeps; returning false stops the walk.
    int64_t at = 0;
    ArcHeader header;
    for (uint32_t member = 0;;) {
        Got got = read_header(fd, size, at, header);
        if (got == Got::end) return;
        if (got == Got::damaged) {
            if (tree != nullptr) damage(*tree, "the ARC archive can't be read to its end: a header is damaged");
            return;
        }
        // Moves on before information entries are skipped, or the same header would be read again
        // without end. A good header takes at least 25 bytes, so the walk always advances.
        at = header.data_at + header.packed;
        // Skipped entries take no member number; listing and opening both count this way.
        if (is_information(header.method)) continue;
        if (!each(header, member++)) return;
    }
}

// Bytes one stage of unpacking takes from the one before it.
struct ByteSource {
    MemberData data;
    unsigned char in[4096];
    size_t in_at = 0, in_size = 0;
    bool failed = false;
    // The next byte, -1 at the end or on failure.
    int next()
    {
        // The end and a failure both give -1, and `failed` tells them apart. Once it is set, by a
        // read or by the stage that owns this source, no more data is asked for.
        if (in_at == in_size) {
            long got = failed ? -1 : data(in, sizeof in);
            if (got < 0) failed = true;
            if (got <= 0) return -1;
            in_at = 0;
            in_size = size_t(got);
        }
        return in[in_at++];
    }
};

// Squeezed data: a Huffman tree of up to 256 nodes, then its codes, low
// bit first, up to the code of the end or the data's.
struct Unsqueezing {
    ByteSource in;
    // A child of 0 or more is the next node; a negative one is a leaf holding -(value + 1), so -1
    // is byte 0, -66 is byte 65 and -257 is the end code 256.
    int16_t children[256][2];
    unsigned nodes = 0;
    int byte = 0, bits_left = 0;
    bool ended = false, started = false;
    bool read_tree()
    {
        int low = in.next(), high = in.next();
        if (high < 0) return false;
        nodes = unsigned(low | high << 8);
        if (nodes > 256) return false;
        for (unsigned n = 0; n < nodes; n++) {
            for (int side = 0; side < 2; side++) {
                low = in.next();
                high = in.next();
                if (high < 0) return false;
                int16_t child = int16_t(low | high << 8);
                // Keeps every later step inside the table and every leaf within 0 to 256. It does
                // not rule out children that lead back to an earlier node; next() limits the steps
                // for that.
                if (child >= int(nodes) || child < -257) return false;
                children[n][side] = child;
            }
        }
        return true;
    }
    int next()
    {
        if (!started) {
            started = true;
            ended = !read_tree();
            if (!ended && nodes == 0) ended = true;  // an empty member
            // A count that was read but has a bad or short tree is damage. Data too short to hold
            // a count leaves `nodes` at 0 and passes as empty.
            if (ended && nodes != 0) in.failed = true;
        }
        if (ended) return -1;
        int node = 0;
        for (unsigned steps = 0; node >= 0; steps++) {
            if (bits_left == 0) {
                byte = in.next();
                // ARC's squeezed data may end without the code of the end.
                if (steps > 256) in.failed = true;
                // No path through 256 nodes is longer than 256 steps, so a longer one goes in
                // circles. Running out of bytes ends the data without marking a failure here.
                if (byte < 0 || steps > 256) {
                    ended = true;
                    return -1;
                }
                bits_left = 8;
            }
            // Bits left over in `byte` stay for the next call, as codes don't stop at byte
            // borders.
            node = children[node][byte & 1];
            byte >>= 1;
            bits_left--;
        }
        int value = -(node + 1);
        if (value == 256) ended = true;
        return value == 256 ? -1 : value;
    }
};

// Crunched and squashed data: LZW of codes from 9 bits up to `max_bits`,
// 256 clearing the table, read eight codes of a size at a time.
struct Uncrunching {
    ByteSource in;
    int max_bits = 12;
    bool reads_max_bits = true;  // crunched data starts with it
    static constexpr int CLEAR = 256;
    uint16_t prefix[1 << 13];
    unsigned char suffix[1 << 13];
    unsigned char stack[1 << 13];
    int stacked = 0;
    int bits = 9, max_code = 511, free_code = 257, old_code = -1, last_byte = 0;
    // Eight codes of the largest size, 13 bits, fill exactly 13 bytes.
    unsigned char chunk[13];
    int chunk_bits = 0, at_bit = 0;
    bool clearing = false, started = false, ended = false;
    int code()
    {
        // A change of code size drops the rest of the chunk, because the new size starts with a
        // new chunk.
        if (clearing || at_bit >= chunk_bits || free_code > max_code) {
            if (free_code > max_code && bits < max_bits) {
                bits++;
                // At the largest size the table fills without a new chunk.
                max_code = bits == max_bits ? 1 << max_bits : (1 << bits) - 1;
            }
            if (clearing) {
                bits = 9;
                max_code = 511;
                clearing = false;
            }
            int got = 0;
            for (int c; got < bits && (c = in.next()) >= 0;) chunk[got++] = (unsigned char)c;
            if (got <= 0) return -1;
            at_bit = 0;
            // The limit for where a code may start and still be whole: 9 bytes of 9-bit codes give
            // 72 - 8 = 64, so the eighth code, at bit 63, is the last.
            chunk_bits = got * 8 - (bits - 1);
        }
        int value = 0;
        for (int i = 0; i < bits; i++) {
            int bit = at_bit + i;
            // Codes lie low bit first across bytes: a 9-bit code at bit 9 takes seven bits of byte
            // 1 and two of byte 2.
            value |= ((chunk[bit >> 3] >> (bit & 7)) & 1) << i;
        }
        at_bit += bits;
        return value;
    }
    int next()
    {
        // A code's string is found last byte first, so it is stacked and given out from the top
        // before another code is read.
        if (stacked > 0) return stack[--stacked];
        if (ended) return -1;
        if (!started) {
            started = true;
            if (reads_max_bits && in.next() != max_bits) return fail();
            old_code = code();
            if (old_code < 0) return end();
            // The first code has no string before it to build on, so it must be a plain byte.
            if (old_code > 255) return fail();
            return last_byte = old_code;
        }
        int wanted = code();
        if (wanted == CLEAR) {
            clearing = true;
            // One below the first usable entry: the code after a clear still stores an entry,
            // which joins it to a string from before the clear. That entry lands in slot 256, and
            // the next one goes to 257 as it should.
            free_code = CLEAR;
            wanted = code();
        }
        if (wanted < 0) return end();
        int given = wanted;
        // A code may name the entry about to be made, which is the previous string plus its own
        // first byte. Codes 65, 257 give A, then AA. A code beyond that entry has no meaning and
        // is damage.
        if (wanted >= free_code) {
            if (wanted > free_code) return fail();
            stack[stacked++] = (unsigned char)last_byte;
            wanted = old_code;
        }
        while (wanted > 255) {
            // Leaves room for the first byte, pushed after the loop, and stops a prefix chain that
            // runs in circles.
            if (stacked >= int(sizeof stack) - 1) return fail();
            stack[stacked++] = suffix[wanted];
            wanted = prefix[wanted];
        }
        last_byte = wanted;
        stack[stacked++] = (unsigned char)wanted;
        // The new entry is the previous string plus the first byte of this one: after codes 65 and
        // 66, entry 257 is AB. A full table stays as it is until a clear.
        if (free_code < (1 << max_bits)) {
            prefix[free_code] = uint16_t(old_code);
            suffix[free_code] = (unsigned char)last_byte;
            free_code++;
        }
        // `wanted` has been followed down to a single byte by now, so the code as read is kept.
        old_code = given;
        return stack[--stacked];
    }
    int end()
    {
        ended = true;
        return -1;
    }
    int fail()
    {
        in.failed = true;
        return end();
    }
};

template <typename Stage>
MemberData stage_data(const std::shared_ptr<Stage>& stage)
{
    // Copies of this reader share one stage and its position.
    return [stage](unsigned char* buffer, size_t size) {
        size_t made = 0;
        for (int c; made < size && (c = stage->next()) >= 0;) buffer[made++] = (unsigned char)c;
        // Bytes made before a failure are handed over first; the next call makes none and returns
        // -1.
        return stage->in.failed && made == 0 ? -1L : long(made);
    };
}

// Packed data repeats a byte with 0x90 and a count; 0x90 0 is 0x90 itself.
struct Unpacking {
    ByteSource in;
    int last = -1;
    unsigned repeats = 0;
    long read(unsigned char* buffer, size_t size)
    {
        size_t made = 0;
        while (made < size) {
            // A run longer than the room left in the buffer goes on in the next call.
            if (repeats > 0) {
                buffer[made++] = (unsigned char)last;
                repeats--;
                continue;
            }
            int c = in.next();
            if (c < 0) break;
            if (c != 0x90) {
                buffer[made++] = (unsigned char)(last = c);
                continue;
            }
            // The count includes the byte already written: A 0x90 3 stands for AAA, so two repeats
            // remain. After 0x90 0 the byte to repeat is 0x90 itself, and a count with no byte
            // before it adds nothing.
            int count = in.next();
            if (count < 0) break;
            if (count == 0) buffer[made++] = (unsigned char)(last = 0x90);
            else if (last >= 0) repeats = unsigned(count) - 1;
        }
        if (in.failed && made == 0) return -1;
        return long(made);
    }
};

MemberData unpacked(MemberData packed)
{
    std::shared_ptr<Unpacking> unpacking(new Unpacking);
    unpacking->in.data = std::move(packed);
    return [unpacking](unsigned char* buffer, size_t size) { return unpacking->read(buffer, size); };
}

MemberData unpacked_data(int fd, const ArcHeader& header)
{
    MemberData stored = stored_data(fd, header.data_at, header.packed);
    switch (header.method) {
    case 1:
    case 2:
        return stored;
    case 3:
        return unpacked(stored);
    case 4: {
        std::shared_ptr<Unsqueezing> squeezed(new Unsqueezing);
        squeezed->in.data = stored;
        // Repeats were packed before squeezing, so they are expanded after it; crunched data
        // follows the same order.
        return unpacked(stage_data(squeezed));
    }
    case 8: {
        std::shared_ptr<Uncrunching> crunched(new Uncrunching);
        crunched->in.data = stored;
        return unpacked(stage_data(crunched));
    }
    case 9: {
        std::shared_ptr<Uncrunching> squashed(new Uncrunching);
        squashed->in.data = stored;
        // Squashed data has codes of up to 13 bits, no leading size byte and no packed repeats.
        squashed->max_bits = 13;
        squashed->reads_max_bits = false;
        return stage_data(squashed);
    }
    default:
        return MemberData();
    }
}

// The data up to the size the header gives: squeezed data may end in
// bits that decode to more.
MemberData cut_to(MemberData data, uint32_t size)
{
    std::shared_ptr<uint32_t> left(new uint32_t(size));
    return [data, left](unsigned char* buffer, size_t most) {
        if (*left == 0) return 0L;
        long got = data(buffer, most < *left ? most : *left);
        if (got > 0) *left -= uint32_t(got);
        return got;
    };
}

MemberData data_of(int fd, const ArcHeader& header)
{
    MemberData data = unpacked_data(fd, header);
    // A method that isn't read keeps its empty reader; wrapping it would make it look readable.
    return data ? cut_to(data, header.original) : data;
}

bool read_tree(ArchiveTree& tree)
{
    each_header(&tree, tree.fd, tree.size, [&tree](const ArcHeader& header, uint32_t member) {
        uint32_t node;
        if (!member_listing.list(tree, header.name, Kind::file, member, node)) return false;
        return member_listing.look_into(tree, node, member, data_of(tree.fd, header));
    });
    // A damaged header or an early stop also ends here with true; damage is noted on the tree by
    // the walk.
    return true;
}

std::unique_ptr<OpenMember> open_member(int fd, int64_t size, uint32_t wanted, bool& damaged)
{
    return open_walked_member(
        wanted, damaged, [fd, size](const auto& each) { each_header(nullptr, fd, size, each); },
        [fd](const ArcHeader& header) { return open_unpacked(data_of(fd, header), "ARC", header.method); });
}

}  // namespace

// A const object is private to its source file in C++ unless declared extern.
extern const FormatReader ARC_READER = {"ARC", detects, read_tree, open_member, 0};
