// LZH of every system and header level, read with liblhasa: the Amiga's,
// OS-9's, the X68000's and MorphOS' archives that libarchive takes for no
// archive, and every method from -lh0- to -lh7-, -lhx- and -lz5-.
#include <archive.h>
#include <lhasa.h>

#include <memory>
#include <string>

#include "archive_host.h"
#include "archive_kind.h"
#include "archive_run.h"
#include "format_readers.h"
#include "run_limits.h"

namespace {

// Lists and opens the members of LZH archives through liblhasa, which pulls the file's bytes
// through the source callbacks. read_tree hands each header to member_listing and lets it read the
// data from the same LhaReading, while open_member walks a new reading up to the wanted number. In
// both, next() must come before read(), and it leaves the former member behind. lzh_unpacked
// stands apart: it runs a decoder over packed bytes that another reader supplies. Bounds and
// failures are passed on through `run`.
ArchiveRun& run = archive_run;

// The archive file read in turn by position, as liblhasa asks for it.
struct LhaSource {
    int fd = -1;
    int64_t size = 0;
    int64_t offset = 0;
    bool cut = false;  // a member's data goes past the file's end
};

int source_read(void* handle, void* buffer, size_t size)
{
    LhaSource& source = *static_cast<LhaSource*>(handle);
    // liblhasa comes back here for all its input, so the processor bound also holds in the middle
    // of a member. The library sees only a failed read; the cause stays in run.stopped_by, which
    // read_tree and LhaReading::read look at first.
    if (run.stopped_by == nullptr && processor_bound_reached()) run.stopped_by = PROCESSOR_BOUND_REACHED;
    if (run.stopped_by != nullptr) return -1;
    // The count is returned as an int, so one read is kept to 1 MiB.
    if (size > (1u << 20)) size = 1u << 20;
    long long got = host_read_at(source.fd, buffer, size, source.offset);
    if (got < 0) return -1;
    source.offset += got;
    return int(got);
}

int source_skip(void* handle, size_t bytes)
{
    LhaSource& source = *static_cast<LhaSource*>(handle);
    // Compared with what is left, so a huge `bytes` can't overflow the offset: at 90 of 100, a
    // skip of 20 exceeds the 10 left. `cut` lets read_tree tell this from a damaged header.
    if (int64_t(bytes) > source.size - source.offset) {
        source.cut = true;
        return 0;
    }
    source.offset += int64_t(bytes);
    return 1;
}

// The descriptor stays open, as it belongs to the caller.
void source_close(void*) {}

const LHAInputStreamType SOURCE_TYPE = {source_read, source_skip, source_close};

// One reading of the archive from its start.
struct LhaReading {
    LhaSource source;
    LHAInputStream* stream = nullptr;
    LHAReader* reader = nullptr;
    int64_t left = 0;  // bytes of the current member's data not yet read
    LhaReading(int fd, int64_t size)
    {
        source.fd = fd;
        source.size = size;
        stream = lha_input_stream_new(&SOURCE_TYPE, &source);
        // `reader` stays null when either allocation fails, so it must be checked before next() is
        // called.
        if (stream != nullptr) reader = lha_reader_new(stream);
        // Members are known by their number in the walk. The plain policy gives folders where they
        // stand in the archive, and listing and opening both use it, so their numbers agree.
        if (reader != nullptr) lha_reader_set_dir_policy(reader, LHA_READER_DIR_PLAIN);
    }
    LhaReading(const LhaReading&) = delete;
    LhaReading& operator=(const LhaReading&) = delete;
    ~LhaReading()
    {
        // The reader uses the stream, so it is freed first.
        if (reader != nullptr) lha_reader_free(reader);
        if (stream != nullptr) lha_input_stream_free(stream);
    }
    LHAFileHeader* next()
    {
        LHAFileHeader* header = lha_reader_next_file(reader);
        left = header != nullptr ? int64_t(header->length) : 0;
        return header;
    }
    // The data liblhasa makes of the member; it ends short only on a fault.
    long read(unsigned char* buffer, size_t size)
    {
        if (left == 0) return 0;
        if (int64_t(size) > left) size = size_t(left);
        size_t got = lha_reader_read(reader, buffer, size);
        // `left` is above 0 here, so no bytes means a fault or a bound, not the member's end.
        if (got == 0) {
            run.member_failure = run.stopped_by != nullptr ? run.stopped_by : "the member's data ends short";
            return -1;
        }
        left -= int64_t(got);
        return long(got);
    }
};

bool is_folder(const LHAFileHeader& header) { return std::string(header.compress_method) == LHA_COMPRESS_TYPE_DIR; }

// liblhasa gives a name stored in capitals in lower case; each part of
// the path is given back the case the header's own bytes hold it in.
std::string in_stored_case(const LHAFileHeader& header, std::string path)
{
    // Only A to Z are folded; any other byte must match exactly.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    const uint8_t* raw = header.raw_data;
    size_t raw_size = raw != nullptr ? header.raw_data_len : 0;
    for (size_t start = 0; start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        size_t size = end - start;
        // Takes the first place in the raw header that matches but for case: "readme.txt" finds
        // "README.TXT" and takes its capitals. A part that isn't found stays as liblhasa gave it.
        for (size_t at = 0; size > 0 && at + size <= raw_size; at++) {
            size_t i = 0;
            while (i < size && lower(raw[at + i]) == lower((unsigned char)path[start + i])) i++;
            if (i < size) continue;
            for (i = 0; i < size; i++) path[start + i] = char(raw[at + i]);
            break;
        }
        start = end + 1;
    }
    return path;
}

std::string path_of(const LHAFileHeader& header)
{
    std::string path = header.path != nullptr ? header.path : "";
    if (header.filename != nullptr) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += header.filename;
    }
    return in_stored_case(header, path);
}

bool decodes(const LHAFileHeader& header)
{
    // lha_decoder_for_name takes a char pointer that isn't const, so it gets a copy.
    char method[sizeof header.compress_method];
    for (size_t i = 0; i < sizeof method; i++) method[i] = header.compress_method[i];
    return lha_decoder_for_name(method) != nullptr;
}

// An LZH ends after its last member's data, or at a zero byte there.
bool ends_after(const LhaSource& source, int64_t data_end)
{
    if (data_end == source.size) return true;
    unsigned char end_mark = 1;
    return data_end < source.size && host_read_at(source.fd, &end_mark, 1, data_end) == 1 && end_mark == 0;
}

bool detects(int, int64_t, const unsigned char* head, size_t size)
{
    ArchiveStart start = archive_start(head, size < ARCHIVE_HEAD_SIZE ? size : ARCHIVE_HEAD_SIZE, nullptr);
    return start.kind == ArchiveKind::readable && start.format == ARCHIVE_FORMAT_LHA;
}

bool read_tree(ArchiveTree& tree)
{
    LhaReading lha(tree.fd, tree.size);
    if (lha.reader == nullptr) {
        run.failure = "out of memory";
        return false;
    }
    uint32_t member = 0;
    int64_t data_end = 0;  // where the last member's data ends
    for (LHAFileHeader* header; (header = lha.next()) != nullptr; member++) {
        // Must be taken right after next(), while the offset is at the start of the member's data:
        // 40 with 100 packed bytes gives 140. Reading the data moves the offset.
        data_end = lha.source.offset + int64_t(header->compressed_length);
        std::string path = path_of(*header);
        if (path.empty()) {
            // A member left out would be a member not checked.
            damage(tree, "a member's name can't be read");
            // The loop still raises `member`, which keeps the numbers in step with open_member's
            // count.
            continue;
        }
        Kind kind = is_folder(*header) ? Kind::folder : header->symlink_target != nullptr ? Kind::never_read : Kind::file;
        uint32_t node;
        // True keeps what was listed so far; false is for a file that can't be read as LZH at all.
        if (!member_listing.list(tree, path, kind, member, node)) return true;
        MemberData data;
        // `data` reads whichever member `lha` stands at, so it is good only until the next call of
        // next(). It stays null for a method without a decoder.
        if (decodes(*header)) data = [&lha](unsigned char* buffer, size_t size) { return lha.read(buffer, size); };
        if (!member_listing.look_into(tree, node, member, data)) return true;
    }
    // The order matters: a bound or a cut member also ends the walk early, and would otherwise be
    // reported as a damaged header.
    if (run.stopped_by != nullptr) reach_bound(tree, run.stopped_by);
    else if (lha.source.cut) damage(tree, "the LZH archive is cut short: a member's data goes past its end");
    else if (!ends_after(lha.source, data_end)) {
        if (member == 0) {
            run.failure = "the LZH archive can't be read: its first header is damaged";
            return false;
        }
        damage(tree, "the LZH archive can't be read to its end: a header is damaged or cut short");
    }
    return true;
}

std::unique_ptr<OpenMember> open_member(int fd, int64_t size, uint32_t wanted, bool& damaged)
{
    std::unique_ptr<LibraryMember<LhaReading>> member(new LibraryMember<LhaReading>(fd, size));
    if (member->reading.reader == nullptr) {
        run.member_failure = "out of memory";
        return nullptr;
    }
    LHAFileHeader* header = nullptr;
    // Member 0 needs one call of next(), so member 2 needs three.
    for (uint32_t at = 0; at <= wanted; at++) {
        header = member->reading.next();
        if (header == nullptr) {
            run.member_failure = "the archive can't be read again to the member";
            damaged = true;
            return nullptr;
        }
    }
    if (!decodes(*header)) {
        // `damaged` is left alone, as the archive's data is not at fault.
        run.member_failure = std::string("the member is compressed with ") + plain(header->compress_method) +
                             ", which this build can't decompress";
        return nullptr;
    }
    return member;
}

// Packed data handed to a decoder of its own.
struct Unpacking {
    MemberData packed;
    LHADecoder* decoder = nullptr;
    int64_t left = 0;
    bool failed = false;
    ~Unpacking()
    {
        if (decoder != nullptr) lha_decoder_free(decoder);
    }
    static size_t more(void* buffer, size_t size, void* data)
    {
        Unpacking& unpacking = *static_cast<Unpacking*>(data);
        long got = unpacking.packed(static_cast<unsigned char*>(buffer), size);
        // The decoder's callback can only return a count, where 0 means the end, so the failure is
        // remembered here. Bytes already decoded are still given out, and the next read fails.
        if (got < 0) unpacking.failed = true;
        return got > 0 ? size_t(got) : 0;
    }
    long read(unsigned char* buffer, size_t size)
    {
        if (left == 0) return 0;
        if (int64_t(size) > left) size = size_t(left);
        size_t got = failed ? 0 : lha_decoder_read(decoder, buffer, size);
        if (got == 0) return -1;  // short of the size its header gives
        left -= int64_t(got);
        return long(got);
    }
};

}  // namespace

MemberData lzh_unpacked(const char* method, MemberData packed, int64_t size)
{
    char name[6] = {};
    // At most 5 of the 6 zeroed bytes are filled, so the name stays terminated.
    for (size_t i = 0; i < 5 && method[i] != 0; i++) name[i] = method[i];
    LHADecoderType* type = lha_decoder_for_name(name);
    // A null MemberData is what open_unpacked reports as a method that can't be decompressed.
    if (type == nullptr || size < 0) return MemberData();
    std::shared_ptr<Unpacking> unpacking(new Unpacking);
    unpacking->packed = std::move(packed);
    unpacking->left = size;
    // The decoder keeps this raw pointer for its callback, so the Unpacking must stay at one
    // address; the shared_ptr in the lambda keeps it alive as long as a copy of the reader exists.
    unpacking->decoder = lha_decoder_new(type, Unpacking::more, unpacking.get(), size_t(size));
    if (unpacking->decoder == nullptr) return MemberData();
    return [unpacking](unsigned char* buffer, size_t most) { return unpacking->read(buffer, most); };
}

bool lha_reader_loads() { return true; }

// A const object is local to its file unless declared extern, and the registry has to see this
// one.
extern const FormatReader LHA_READER = {"LZH", detects, read_tree, open_member, ARCHIVE_FORMAT_LHA};
