// The archive library's side of the wall: everything that hands the
// upload's bytes to libarchive, through callbacks that read the file by
// position and count what its decompression makes against the run's
// bounds. It runs where the calls of library_wall.h are made.
#include "archive_reading.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "../platform.h"
#include "archive_host.h"
#include "archive_library.h"
#include "archive_run.h"
#include "archive_tree.h"
#include "file_looks.h"
#include "format_readers.h"
#include "format_registry.h"
#include "host_text.h"
#include "iso_names.h"
#include "linked_readers.h"
#include "run_limits.h"
#include "tar_names.h"
#include "zip_directory.h"


// The listing the program's own readers hand their members to, as
// libarchive's members go through it (member_listing).
bool list_member(ArchiveTree& tree, std::string_view path, Kind kind, uint32_t member, uint32_t& node);
bool look_into_listed(ArchiveTree& tree, uint32_t node, uint32_t member, const MemberData& data);
std::vector<std::string> libarchive_file_paths(ArchiveTree& tree, int format);

namespace {

ArchiveRun& run = archive_run;


// The archive file, open as `fd`, seen through libarchive's callbacks.
// Reads go by position, so every reader of the file keeps its own.
struct Source {
    int fd = -1;
    int64_t offset = 0;
    int64_t size = 0;
    int64_t delivered = 0;     // bytes handed to libarchive
    int64_t decompressed = 0;  // bytes its decompression made of them, counted for the run
    size_t block = 0;          // the size of the last block handed
    bool looked = false;       // at the file's start, for a compression
    const unsigned char* whole = nullptr;  // the file mapped, when it is handed whole
    unsigned char buffer[16384];
    Source() = default;
    Source(int file, int64_t file_size) : fd(file), size(file_size) {}
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;
    ~Source()
    {
        if (whole != nullptr) host_unmap(whole, size);
    }
};

// Files of an uncompressed format up to this size are handed to libarchive
// as one block of the mapped file: its readers then never copy a header
// that straddles two blocks into a buffer of their own, which some of this
// libarchive's readers use after freeing it (a cpio link's name).
constexpr int64_t WHOLE_FILE_LIMIT = 64LL << 20;

void look_at_start(Source& source)
{
    source.looked = true;
    if (source.size <= 0 || source.size > WHOLE_FILE_LIMIT) return;
    unsigned char head[ARCHIVE_HEAD_SIZE];
    long long got = host_read_at(source.fd, head, sizeof head, 0);
    if (got <= 0 || archive_start(head, size_t(got), nullptr).kind == ArchiveKind::compressed) return;
    source.whole = host_map_whole(source.fd, source.size);
}

bool count_decompressed(Source& source, struct archive* reader);
size_t next_block_size(Source& source);

la_ssize_t source_read(struct archive* reader, void* data, const void** block)
{
    Source& source = *static_cast<Source*>(data);
    if (!count_decompressed(source, reader)) return -1;
    if (!source.looked) look_at_start(source);
    if (source.whole != nullptr) {
        int64_t at = source.offset < source.size ? source.offset : source.size;
        *block = source.whole + at;
        source.offset = source.size;
        source.delivered += source.size - at;
        return la_ssize_t(source.size - at);
    }
    long long got = host_read_at(source.fd, source.buffer, next_block_size(source), source.offset);
    if (got < 0) return -1;
    source.offset += got;
    source.delivered += got;
    *block = source.buffer;
    return got;
}

la_int64_t source_skip(struct archive*, void* data, la_int64_t request)
{
    Source& source = *static_cast<Source*>(data);
    int64_t room = source.size > source.offset ? source.size - source.offset : 0;
    int64_t skipped = request < room ? request : room;
    source.offset += skipped;
    return skipped;
}

la_int64_t source_seek(struct archive*, void* data, la_int64_t offset, int whence)
{
    Source& source = *static_cast<Source*>(data);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source.offset : source.size;
    if (base + offset < 0) return ARCHIVE_FATAL;
    source.offset = base + offset;
    return source.offset;
}

// Loaded when the first archive is opened; nothing else runs before.
const ArchiveLibrary* libarchive = nullptr;

// A reader's only format, after its decompression, as a stream of bytes.
constexpr int RAW_STREAM = -1;

// Whether libarchive was built with the library of the compression,
// named as archive_start names it; "lzma" is raw LZMA, which has no mark.
// Without its library, libarchive hands a compression to an outside
// program looked up by name, which an upload could plant: such a
// compression is never offered, and a stream of it can't be read.
bool decompresses(const char* compression)
{
    struct Need {
        const char* compression;
        const char* (*const ArchiveLibrary::*version)();
    };
    static const Need needs[] = {
        {"gzip", &ArchiveLibrary::zlib_version},    {"bzip2", &ArchiveLibrary::bzlib_version},
        {"xz", &ArchiveLibrary::liblzma_version},   {"lzip", &ArchiveLibrary::liblzma_version},
        {"lzma", &ArchiveLibrary::liblzma_version}, {"zstd", &ArchiveLibrary::libzstd_version},
        {"lz4", &ArchiveLibrary::liblz4_version},
    };
    for (const Need& need : needs) {
        if (strcmp(need.compression, compression) == 0) return (libarchive->*need.version)() != nullptr;
    }
    return true;
}

// `only_format` 0 lets libarchive tell the format; any other is the only
// one it reads, with `options` for its reader.
struct archive* open_reader(Source& source, int* opened, int only_format = 0, const char* options = nullptr)
{
    struct archive* reader = libarchive->read_new();
    if (reader == nullptr) return nullptr;
    for (int i = 0; i < ARCHIVE_READ_SUPPORTS; i++) {
        int format = read_support_format(i);
        if (format == 0 && !decompresses(read_support_name(i) + strlen("filter_"))) continue;
        if (only_format == 0 || format == 0 || format == only_format) libarchive->read_support[i](reader);
    }
    if (only_format == RAW_STREAM) libarchive->read_support_format_raw(reader);
    if (options != nullptr) libarchive->read_set_options(reader, options);
    libarchive->read_set_callback_data(reader, &source);
    libarchive->read_set_read_callback(reader, source_read);
    libarchive->read_set_skip_callback(reader, source_skip);
    libarchive->read_set_seek_callback(reader, source_seek);
    *opened = libarchive->read_open1(reader);
    return reader;
}

// libarchive's words, printable ASCII only: a message may quote the upload.
bool count_decompressed(Source& source, struct archive* reader)
{
    if (run.stopped_by != nullptr) return false;
    if (processor_bound_reached()) run.stopped_by = PROCESSOR_BOUND_REACHED;
    if (libarchive->filter_count(reader) > 1) {
        la_int64_t made = libarchive->filter_bytes(reader, 0);
        if (made > source.decompressed) {
            run.decompressed += made - source.decompressed;
            source.decompressed = made;
        }
    }
    if (run.decompressed > DECOMPRESSED_BYTES_LIMIT) run.stopped_by = DECOMPRESSED_BOUND_REACHED;
    return run.stopped_by == nullptr;
}

// A stream that decompresses a million to one makes gigabytes of one
// block of 16 KiB before libarchive asks for the next: blocks start small
// and grow only while each one's worth of output stays far below the bound.
size_t next_block_size(Source& source)
{
    constexpr size_t SMALLEST = 64;
    constexpr int64_t OUTPUT_PER_BLOCK = 64LL << 20;
    size_t size = source.block == 0 ? SMALLEST : source.block * 2;
    if (size > sizeof source.buffer) size = sizeof source.buffer;
    int64_t ratio = source.delivered > 0 ? source.decompressed / source.delivered : 0;
    if (ratio > 0 && int64_t(size) * ratio > OUTPUT_PER_BLOCK) {
        size = size_t(OUTPUT_PER_BLOCK / ratio);
        if (size < SMALLEST) size = SMALLEST;
    }
    source.block = size;
    return size;
}

bool load_library()
{
    if (!run.library_tried) {
        run.library_tried = true;
        limit_run();
        const char* why_not_loaded = nullptr;
        libarchive = archive_library(&why_not_loaded);
        member_listing = {list_member, look_into_listed, libarchive_file_paths};
        format_readers_load();
        if (libarchive == nullptr) {
            run.library_failure = std::string("archives can't be read: ") + why_not_loaded;
        } else {
            host_prepare_library();
        }
    }
    if (libarchive == nullptr) run.failure = run.library_failure;
    return libarchive != nullptr;
}

// A member open for reading. Its handle is a descriptor of the archive
// file, so it is told from every other handle and the file stays the one
// the tree was read from.
struct MemberReader {
    Source source;
    struct archive* reader = nullptr;
    // The first block is read when the member is opened: a member that
    // can't be decompressed at all is never opened.
    unsigned char first_block[4096];
    const unsigned char* first = nullptr;
    int first_size = 0;
    bool damaged = false;  // its data, not this build, is at fault
    ~MemberReader()
    {
        if (reader != nullptr) libarchive->read_free(reader);
        if (source.fd >= 0) host_close(source.fd);
    }
};

std::vector<std::unique_ptr<MemberReader>> readers;

// A member open through one of the format readers; its handle too is a
// descriptor of the archive file.
struct OwnMember {
    int fd = -1;
    std::unique_ptr<OpenMember> data;
    ~OwnMember()
    {
        data.reset();
        if (fd >= 0) host_close(fd);
    }
};
std::vector<std::unique_ptr<OwnMember>> own_members;

Kind kind_of(struct archive* reader, struct archive_entry* entry)
{
    if (libarchive->entry_hardlink(entry) != nullptr) return Kind::never_read;
    switch (libarchive->entry_filetype(entry)) {
    case AE_IFDIR:
        // Extractors that go by the data write a file for a "folder" that has some;
        // an ISO 9660 folder's size is that of its own records.
        if (libarchive->entry_size_is_set(entry) && libarchive->entry_size(entry) > 0 &&
            (libarchive->format(reader) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ISO9660)
            return Kind::file;
        return Kind::folder;
    case AE_IFREG:
    case 0:  // some formats give no type for a plain file
        return Kind::file;
    default:
        return Kind::never_read;
    }
}

const char* member_path(struct archive_entry* entry)
{
    const char* path = libarchive->entry_pathname(entry);
    return path != nullptr ? path : libarchive->entry_pathname_utf8(entry);
}

la_ssize_t read_counted(ArchiveTree& tree, const MemberData& read_data, unsigned char* buffer, size_t size)
{
    if (run.inner_bytes >= INNER_ARCHIVE_BYTES_LIMIT) {
        reach_bound(tree, INNER_BYTES_BOUND_REACHED);
        return -2;
    }
    long long room = INNER_ARCHIVE_BYTES_LIMIT - run.inner_bytes;
    if ((long long)size > room) size = size_t(room);
    la_ssize_t got = read_data(buffer, size);
    if (got > 0) run.inner_bytes += got;
    return got;
}

MemberData data_of(struct archive* reader)
{
    return [reader](unsigned char* into, size_t most) { return long(libarchive->read_data(reader, into, most)); };
}

la_ssize_t read_counted(ArchiveTree& tree, struct archive* reader, unsigned char* buffer, size_t size)
{
    return read_counted(tree, data_of(reader), buffer, size);
}

// Whether libarchive stopped for a reason of this build's, not because
// the data is no archive of its: a bound, memory, a method or an
// encryption it lacks, the depth of compressions it undoes.
bool stopped_for_us(struct archive* reader)
{
    if (run.stopped_by != nullptr) return true;
    const char* why = libarchive->error_string(reader);
    if (why == nullptr) return false;
    static const char* const OURS[] = {"memory", "allocate", "nsupported compression", "nsupported ZIP compression",
                                       "nsupported method", "not supported", "too many filters",
                                       "ncrypt", "assphrase", "password"};
    for (const char* ours : OURS) {
        if (strstr(why, ours) != nullptr) return true;
    }
    return false;
}

}  // namespace

Verdict libarchive_tell(int fd, int64_t size, std::string& why)
{
    if (!load_library()) {
        why = run.library_failure;
        return Verdict::cannot_tell;
    }
    unsigned char head[ARCHIVE_HEAD_SIZE];
    long long got = host_read_at(fd, head, sizeof head, 0);
    ArchiveStart start = archive_start(head, got > 0 ? size_t(got) : 0, nullptr);
    if (start.kind == ArchiveKind::compressed && !decompresses(start.name)) {
        why = cannot_decompress(start.name);
        return Verdict::cannot_tell;
    }
    Source source(fd, size);
    int opened = ARCHIVE_FATAL;
    struct archive* reader = open_reader(source, &opened);
    if (reader == nullptr) {
        why = "out of memory";
        return Verdict::cannot_tell;
    }
    struct archive_entry* entry;
    int result = opened == ARCHIVE_OK ? libarchive->read_next_header(reader, &entry) : opened;
    Verdict verdict = result >= ARCHIVE_WARN ? Verdict::archive
                      : result != ARCHIVE_EOF && stopped_for_us(reader) ? Verdict::cannot_tell
                                                                         : Verdict::plain;
    if (verdict == Verdict::cannot_tell) {
        why = run.stopped_by != nullptr ? std::string(run.stopped_by)
                                        : "no reader can tell whether it is an archive: " + plain(libarchive->error_string(reader));
    }
    libarchive->read_free(reader);
    return verdict;
}

namespace {
// Set while a reader's listing only tells whether the file is an archive.
bool only_telling = false;
}  // namespace

Verdict own_reader_tell(int fd, int64_t size, std::string&)
{
    unsigned char head[ARCHIVE_HEAD_SIZE];
    long long got = host_read_at(fd, head, sizeof head, 0);
    const FormatReader* own = got > 0 ? format_reader_for(fd, size, head, size_t(got)) : nullptr;
    if (own == nullptr) return Verdict::plain;
    ArchiveTree tree;
    tree.size = size;
    tree.nodes.push_back(new_node(0, 0, NO_NODE, NO_NODE));
    struct Counts {
        long long members, inner_bytes, decompressed, name_bytes;
        bool bound_reached;
        const char* stopped_by;
        std::string failure, member_failure;
    };
    const Counts before = {run.members,       run.inner_bytes, run.decompressed, run.name_bytes,
                           run.bound_reached, run.stopped_by,  run.failure,      run.member_failure};
    const size_t damages = run.damages.size(), warnings = run.warnings.size();
    only_telling = true;
    tree.fd = fd;
    bool listed = own->read_tree(tree) && tree.members > 0;
    tree.fd = -1;  // the caller's: the tree never closes it
    only_telling = false;
    run.members = before.members;
    run.inner_bytes = before.inner_bytes;
    run.decompressed = before.decompressed;
    run.name_bytes = before.name_bytes;
    run.bound_reached = before.bound_reached;
    run.stopped_by = before.stopped_by;
    run.failure = before.failure;
    run.member_failure = before.member_failure;
    run.damages.resize(damages);
    run.warnings.resize(warnings);
    return listed ? Verdict::archive : Verdict::plain;
}

bool stream_decompresses(int fd, int64_t size)
{
    if (!load_library()) return false;
    Source source(fd, size);
    int opened = ARCHIVE_FATAL;
    struct archive* reader = open_reader(source, &opened, RAW_STREAM);
    if (reader == nullptr) return false;
    struct archive_entry* entry;
    static unsigned char block[65536];
    bool decompresses = opened == ARCHIVE_OK && libarchive->filter_count(reader) > 1 &&
                        libarchive->read_next_header(reader, &entry) >= ARCHIVE_WARN;
    // To its end, its check included: a stream that fails anywhere leaves gunzip no file.
    la_ssize_t got = 0;
    while (decompresses && (got = libarchive->read_data(reader, block, sizeof block)) > 0) {
    }
    libarchive->read_free(reader);
    return decompresses && got == 0;
}

namespace {

// Whether the first bytes of a member, `have` of them, may be an archive
// of any kind, by the same marks the first look at a host file goes by;
// `iso` the bytes where ISO 9660 puts its mark, or nullptr.
bool member_may_be_archive(const unsigned char* head, size_t have, const unsigned char* iso)
{
    ArchiveStart start = archive_start(head, have < ARCHIVE_HEAD_SIZE ? have : ARCHIVE_HEAD_SIZE, iso);
    return start.kind != ArchiveKind::plain || holds_archive_signature(head, have) ||
           unreadable_after_start(head, have, false) != nullptr;
}

// Reads the start of a file member, and when it may be an archive, all of
// it into an unnamed file, which the one test of a file then tells. A
// member whose data can't be read can't be told from an archive. False
// when a bound stops the reading of the tree.
// The one test of a file, as this side of the wall asks its readers.
const ReaderQuestions QUESTIONS = {{own_reader_tell, libarchive_tell}, stream_decompresses};

bool look_into_data(ArchiveTree& tree, uint32_t node, const MemberData& reader, struct archive* library = nullptr);

bool look_into_member(ArchiveTree& tree, struct archive* reader, struct archive_entry* entry, uint32_t node)
{
    auto unreadable = [&](const std::string& why) { cannot_read_archive(tree, node, why); };
    if (libarchive->entry_is_encrypted(entry)) {
        unreadable("the member is encrypted: whether it is an archive can't be told");
        return true;
    }
    // No archive that names a member is smaller than a zip's end record.
    if (libarchive->entry_size_is_set(entry) && libarchive->entry_size(entry) < 22) return true;
    return look_into_data(tree, node, data_of(reader), reader);
}

// The data of a file member, read by `reader`: its start, and when it may
// be an archive, all of it into an unnamed file, which the one test of a
// file then tells. `library`, when libarchive reads it, says why a read
// failed. False when a bound stops the reading of the tree.
bool look_into_data(ArchiveTree& tree, uint32_t node, const MemberData& reader, struct archive* library)
{
    auto unreadable = [&](const std::string& why) { cannot_read_archive(tree, node, why); };
    auto failure = [&]() {
        if (library != nullptr) return ": " + plain(libarchive->error_string(library));
        return run.member_failure.empty() ? std::string() : ": " + plain(run.member_failure.c_str());
    };
    static unsigned char head[ISO_SIGNATURE_AT + 5];
    constexpr size_t LOOK = sizeof(FileStart::bytes);
    size_t have = 0;
    // The member's first bytes up to `want`, in as many reads as they take.
    auto read_on = [&](size_t want) {
        while (have < want) {
            la_ssize_t got = read_counted(tree, reader, head + have, want - have);
            if (got < 0) return got;
            if (got == 0) break;
            have += size_t(got);
        }
        return la_ssize_t(0);
    };
    la_ssize_t failed = read_on(LOOK);
    // ISO 9660 starts with 32 KiB of system area: zeros, or a partition table.
    bool system_area = have == LOOK;
    for (size_t i = 0; system_area && i < 510; i++) system_area = head[i] == 0;
    if (have == LOOK && head[510] == 0x55 && head[511] == 0xAA) system_area = true;
    if (failed == 0 && system_area) failed = read_on(sizeof head);
    if (failed == -2) return false;
    if (failed < 0) {
        unreadable("the member can't be decompressed to tell whether it is an archive" + failure());
        return true;
    }
    if (!member_may_be_archive(head, have < LOOK ? have : LOOK, have == sizeof head ? head + ISO_SIGNATURE_AT : nullptr))
        return true;
    int fd = host_unnamed_file();
    if (fd < 0) {
        unreadable(std::string("no temporary file to read the archive from: ") + strerror(errno));
        return true;
    }
    bool written = host_write_all(fd, head, have);
    static unsigned char block[65536];
    for (;;) {
        la_ssize_t got = read_counted(tree, reader, block, sizeof block);
        if (got == -2) {
            host_close(fd);
            return false;
        }
        if (got < 0) {
            host_close(fd);
            unreadable("the member can't be decompressed whole to tell whether it is an archive" + failure());
            return true;
        }
        if (got == 0) break;
        if (!host_write_all(fd, block, size_t(got))) written = false;
    }
    int64_t written_size = written ? host_regular_file_size(fd) : -1;
    if (written_size < 0) {
        host_close(fd);
        unreadable(std::string("the member can't be kept to tell whether it is an archive: ") + strerror(errno));
        return true;
    }
    std::string why;
    switch (classify_file(fd, written_size, why, QUESTIONS)) {
    case Verdict::archive:
        if (tree.inner_held < INNER_ARCHIVES_HELD_LIMIT) {
            tree.nodes[node].inner_fd = fd;
            tree.inner_held++;
        } else {
            host_close(fd);
            tree.nodes[node].inner_fd = INNER_UNPACKED_ON_ENTRY;
        }
        break;
    case Verdict::cannot_tell:
        unreadable(why);
        host_close(fd);
        break;
    case Verdict::plain:
        host_close(fd);
        break;
    }
    return true;
}

// Why a member is not looked into, or nullptr: its look ended a reader.
const std::string* reason_unlooked(uint32_t member)
{
    for (const auto& unlooked : run.unlooked_members) {
        if (unlooked.first == member) return &unlooked.second;
    }
    return nullptr;
}

// The bytes libarchive decompresses to go past the member `entry` in the
// formats whose readers decompress what they skip (a solid 7z or RAR
// block): counted before it goes on, so a member of a bomb is never
// decompressed past the run's bound.
int64_t decompressed_to_skip(struct archive* reader, struct archive_entry* entry)
{
    int format = libarchive->format(reader) & ARCHIVE_FORMAT_BASE_MASK;
    bool solid_kind = format == ARCHIVE_FORMAT_7ZIP || format == ARCHIVE_FORMAT_RAR || format == ARCHIVE_FORMAT_RAR_V5;
    return solid_kind && libarchive->entry_size_is_set(entry) && libarchive->entry_size(entry) > 0
               ? libarchive->entry_size(entry)
               : 0;
}

// Counts the bytes going past a member decompresses; false past the bound.
bool count_skip(int64_t bytes)
{
    if (bytes <= 0) return run.stopped_by == nullptr;
    run.decompressed += bytes;
    if (run.decompressed > DECOMPRESSED_BYTES_LIMIT && run.stopped_by == nullptr) run.stopped_by = DECOMPRESSED_BOUND_REACHED;
    return run.stopped_by == nullptr;
}

// A tree another reader listed, with the names libarchive gives the
// same file beside its own: where the two disagree, every name is matched.
void keep_unshown(ArchiveTree& tree, std::string_view path, uint32_t beside);
uint32_t node_of_stored_name(ArchiveTree& tree, std::string_view path);
uint32_t list_unread_member(ArchiveTree& tree, std::string_view path, Kind kind);

void add_libarchive_names(ArchiveTree& tree, int format)
{
    Source source(tree.fd, tree.size);
    int opened = ARCHIVE_FATAL;
    struct archive* reader = open_reader(source, &opened, format);
    if (reader == nullptr) return;
    // The files of both listings are paired in turn: a folder one reader
    // lists as a member of its own, the other may only name in paths.
    std::vector<uint32_t> files;
    for (uint32_t node : tree.member_nodes) {
        if (node != NO_NODE && tree.nodes[node].kind == Kind::file) files.push_back(node);
    }
    struct archive_entry* entry;
    for (size_t file = 0; opened == ARCHIVE_OK && !run.bound_reached &&
                          libarchive->read_next_header(reader, &entry) >= ARCHIVE_WARN;) {
        const char* path = member_path(entry);
        Kind kind = kind_of(reader, entry);
        uint32_t beside = kind == Kind::file && file < files.size() ? files[file] : NO_NODE;
        if (kind == Kind::file) file++;
        if (path == nullptr || node_of_stored_name(tree, path) != NO_NODE) continue;
        if (kind == Kind::folder) list_unread_member(tree, path, Kind::folder);
        else keep_unshown(tree, path, beside);
    }
    libarchive->read_free(reader);
}

}  // namespace

std::vector<std::string> libarchive_file_paths(ArchiveTree& tree, int format)
{
    std::vector<std::string> paths;
    Source source(tree.fd, tree.size);
    int opened = ARCHIVE_FATAL;
    struct archive* reader = open_reader(source, &opened, format);
    if (reader == nullptr) return paths;
    struct archive_entry* entry;
    while (opened == ARCHIVE_OK && paths.size() < ARCHIVE_MEMBERS_LIMIT &&
           libarchive->read_next_header(reader, &entry) >= ARCHIVE_WARN) {
        const char* path = member_path(entry);
        if (kind_of(reader, entry) == Kind::file) paths.emplace_back(path != nullptr ? path : "");
    }
    libarchive->read_free(reader);
    return paths;
}

namespace {

bool read_with_own_reader(ArchiveTree& tree, const FormatReader& reader)
{
    if (!reader.read_tree(tree)) return false;
    if (reader.libarchive_format != 0 && !run.bound_reached) add_libarchive_names(tree, reader.libarchive_format);
    return true;
}

// The next header. One libarchive asks to read again, as a tar's damaged
// header that it skipped, is read again, and is damage of `tree` when one
// is given; so many times in a row at most, then the archive is lost.
int next_header(struct archive* reader, struct archive_entry** entry, ArchiveTree* tree = nullptr)
{
    constexpr int RETRIES_IN_A_ROW = 1024;
    int result = libarchive->read_next_header(reader, entry);
    for (int again = 0; result == ARCHIVE_RETRY && again < RETRIES_IN_A_ROW; again++) {
        if (tree != nullptr) damage(*tree, "a header can't be read: " + plain(libarchive->error_string(reader)));
        result = libarchive->read_next_header(reader, entry);
    }
    return result == ARCHIVE_RETRY ? ARCHIVE_FATAL : result;
}

// A header that fails is damage and its member goes unread; the reading
// stops only where libarchive can read no more, or after so many
// failures in one archive. A header read with a warning is read, the warning told.
void read_members(ArchiveTree& tree, struct archive* reader)
{
    // Counted over the whole archive, not in a row: a reader that gives a
    // member and fails in turn would list members to the bound otherwise.
    constexpr int FAILURES_LIMIT = 16;
    bool data_read = false;
    int failures = 0;
    bool data_unread = false;
    int64_t to_skip = 0;
    for (uint32_t member = 0;; member++) {
        struct archive_entry* entry;
        if (!count_skip(to_skip)) {
            reach_bound(tree, run.stopped_by);
            break;
        }
        int result = next_header(reader, &entry, &tree);
        if (result == ARCHIVE_EOF) break;
        if (result < ARCHIVE_WARN) {
            if (data_read && !tree.reads_no_data && run.stopped_by == nullptr) {
                tree.data_read_spoiled = true;
                return;
            }
            if (result == ARCHIVE_FATAL || ++failures == FAILURES_LIMIT) {
                damage(tree, "the archive can't be read to its end: " + plain(libarchive->error_string(reader)));
                break;
            }
            damage(tree, "a member can't be read: " + plain(libarchive->error_string(reader)));
            to_skip = 0;
            continue;
        }
        if (++run.members > ARCHIVE_MEMBERS_LIMIT) {
            reach_bound(tree, MEMBERS_BOUND_REACHED);
            break;
        }
        tree.members++;
        to_skip = decompressed_to_skip(reader, entry);
        const char* path = member_path(entry);
        if (path == nullptr) {
            // A member left out would be a member not checked.
            damage(tree, "a member's name can't be read: " + plain(libarchive->error_string(reader)));
            continue;
        }
        if (result == ARCHIVE_WARN)
            run.warnings.emplace_back(tree.key + "\\" + plain(path), "read with a warning: " +
                                      plain(libarchive->error_string(reader)));
        if (!names_fit(tree, strlen(path))) break;
        Kind kind = kind_of(reader, entry);
        uint32_t node = add_member(tree, path, kind, member);
        tree.member_nodes.push_back(node);
        if (node == NO_NODE || kind != Kind::file) continue;
        if (const std::string* why = reason_unlooked(member)) {
            cannot_read_archive(tree, node, *why);
            continue;
        }
        if (tree.reads_no_data) {
            data_unread = true;
            continue;
        }
        data_read = true;
        if (run.member_looked_into != nullptr) *run.member_looked_into = member;
        bool went_on = look_into_member(tree, reader, entry, node);
        if (run.member_looked_into != nullptr) *run.member_looked_into = NO_NODE;
        if (!went_on) break;
    }
    // A file member left unread may be an archive: unless the archive's own damage says so already.
    bool told = false;
    for (const auto& damaged : run.damages) told = told || damaged.first == tree.key;
    if (data_unread && !told) damage(tree, "the members' data can't be read to tell which of them are archives");
}

}  // namespace

bool list_member(ArchiveTree& tree, std::string_view path, Kind kind, uint32_t member, uint32_t& node)
{
    node = NO_NODE;
    if (run.bound_reached) return false;
    if (++run.members > ARCHIVE_MEMBERS_LIMIT) {
        reach_bound(tree, MEMBERS_BOUND_REACHED);
        return false;
    }
    tree.members++;
    if (!names_fit(tree, path.size())) return false;
    node = add_member(tree, path, kind, member);
    tree.member_nodes.push_back(node);
    return true;
}

bool look_into_listed(ArchiveTree& tree, uint32_t node, uint32_t member, const MemberData& data)
{
    if (only_telling) return false;  // a member listed is all the telling needs
    if (node == NO_NODE || tree.nodes[node].kind != Kind::file) return true;
    if (const std::string* why = reason_unlooked(member)) {
        cannot_read_archive(tree, node, *why);
        return true;
    }
    if (!data) {
        cannot_read_archive(tree, node, "the member is packed in a method this build can't decompress: "
                                        "whether it is an archive can't be told");
        return true;
    }
    if (run.member_looked_into != nullptr) *run.member_looked_into = member;
    bool went_on = look_into_data(tree, node, data);
    if (run.member_looked_into != nullptr) *run.member_looked_into = NO_NODE;
    return went_on;
}

namespace {

// A member libarchive did not list, listed by its name as another tool
// reads it, counted like every member, never read; NO_NODE past the bound.
uint32_t list_unread_member(ArchiveTree& tree, std::string_view path, Kind kind)
{
    if (run.bound_reached) return NO_NODE;
    if (++run.members > ARCHIVE_MEMBERS_LIMIT) {
        reach_bound(tree, MEMBERS_BOUND_REACHED);
        return NO_NODE;
    }
    return add_member(tree, path, kind, NO_NODE);
}

// The node of a path as a format's own headers store it (a zip's
// directories, a tar's headers), or as libarchive gives that name on this
// host when it gives it otherwise; NO_NODE for neither.
uint32_t node_of_stored_name(ArchiveTree& tree, std::string_view path)
{
    uint32_t node = node_of_path(tree, path);
    if (node != NO_NODE) return node;
    std::string given = host_library_spelling(path);
    return given.empty() ? NO_NODE : node_of_path(tree, given);
}

// A name a member had that no entry shows stands beside the entry `beside`,
// the entry libarchive made of the member; a member libarchive never
// listed is listed by this name, never read.
void keep_unshown(ArchiveTree& tree, std::string_view path, uint32_t beside)
{
    // A name ends at a zero byte, for the tools that write the file as for the listing.
    path = path.substr(0, path.find('\0'));
    if (path.empty() || run.bound_reached || !names_fit(tree, path.size()) || node_of_stored_name(tree, path) != NO_NODE)
        return;
    std::string_view name = last_part(path);
    if (name.empty()) return;
    if (beside != NO_NODE && beside != 0) add_other_name(tree, &tree.nodes[beside].first_other, name);
    else list_unread_member(tree, path, is_separator(path.back()) ? Kind::folder : Kind::never_read);
}

int decompressed_copy(ArchiveTree& tree, int64_t* size);

// The archive open to read its own directories: the file itself, or when
// it is compressed a decompressed copy, its size in `size`; -1 with
// `cant_copy` told as damage when the copy can't be made.
int whole_to_read(ArchiveTree& tree, const ArchiveStart& start, int64_t& size, const char* cant_copy)
{
    size = tree.size;
    if (start.kind != ArchiveKind::compressed) return tree.fd;
    int fd = decompressed_copy(tree, &size);
    if (fd < 0) damage(tree, cant_copy);
    return fd;
}

// An ISO 9660 image names each file up to three times: Rock Ridge, Joliet
// and its own 8.3 name, the one MS-DOS sees. libarchive gives the first it
// finds; the others are read with it told to leave the first ones out.
void check_iso_names(ArchiveTree& tree, const ArchiveStart& start)
{
    static const char* const LEAVING_OUT[] = {"iso9660:!rockridge", "iso9660:!rockridge,iso9660:!joliet"};
    for (const char* options : LEAVING_OUT) {
        Source source(tree.fd, tree.size);
        int opened = ARCHIVE_FATAL;
        struct archive* reader = open_reader(source, &opened, ARCHIVE_FORMAT_ISO9660, options);
        if (reader == nullptr) return;
        uint32_t member = 0;
        struct archive_entry* entry;
        while (opened == ARCHIVE_OK && libarchive->read_next_header(reader, &entry) >= ARCHIVE_WARN) {
            const char* path = member_path(entry);
            if (member >= tree.member_nodes.size()) break;
            if (path != nullptr) keep_unshown(tree, path, tree.member_nodes[member]);
            member++;
        }
        libarchive->read_free(reader);
        if (member != tree.member_nodes.size()) damage(tree, "the image's name sets list different members");
    }
    // The image's own directories, as 7-Zip reads them: every name they
    // give is matched, and files libarchive doesn't list are damage.
    int64_t size;
    int fd = whole_to_read(tree, start, size, "the compressed image can't be decompressed whole to read its directories");
    if (fd < 0) return;
    uint32_t listed = 0;
    for (uint32_t node : tree.member_nodes) {
        if (node != NO_NODE && tree.nodes[node].kind != Kind::folder) listed++;
    }
    auto each = [&tree](const std::vector<std::string>& paths, bool folder) {
        // The entry libarchive made of the file, by whichever name it took.
        uint32_t shown = NO_NODE;
        for (const std::string& path : paths) {
            if (shown == NO_NODE) shown = node_of_stored_name(tree, path);
        }
        for (const std::string& path : paths) {
            if (shown == NO_NODE) shown = list_unread_member(tree, path, folder ? Kind::folder : Kind::never_read);
            else if (!folder) keep_unshown(tree, path, shown);
        }
    };
    IsoDirectories iso = read_iso_directories(fd, size, size_t(ARCHIVE_MEMBERS_LIMIT), each);
    if (fd != tree.fd) host_close(fd);
    if (!iso.damage.empty()) damage(tree, iso.damage);
    if (iso.files > listed)
        damage(tree, "the image's directories hold " + std::to_string(iso.files) + " files, libarchive lists " +
                         std::to_string(listed));
}

// A tar's headers as other tools read them: every name they give is
// matched, and members after a zero block, which libarchive takes for the
// end, are listed, never read.
void check_tar_names(ArchiveTree& tree)
{
    Source source(tree.fd, tree.size);
    int opened = ARCHIVE_FATAL;
    struct archive* reader = open_reader(source, &opened, RAW_STREAM);
    if (reader == nullptr) return;
    struct archive_entry* entry;
    TarNames tar;
    if (opened == ARCHIVE_OK && libarchive->read_next_header(reader, &entry) >= ARCHIVE_WARN) {
        static unsigned char block[65536];
        for (la_ssize_t got; (got = libarchive->read_data(reader, block, sizeof block)) > 0;) {
            tar.feed(block, size_t(got));
            if (!names_fit(tree, tar.name_bytes())) break;
        }
    }
    libarchive->read_free(reader);
    bool listed_after_end = false;
    const std::vector<TarName>& names = tar.names();
    for (size_t first = 0, end; first < names.size(); first = end) {
        // The names of one member: the entry libarchive made by one of
        // them, or for a member it never read, one by its last name.
        uint32_t shown = NO_NODE;
        for (end = first; end < names.size() && names[end].member == names[first].member; end++) {
            if (shown == NO_NODE && !names[end].path.empty()) shown = node_of_stored_name(tree, names[end].path);
        }
        std::string_view last = names[end - 1].path;
        last = last.substr(0, last.find('\0'));
        if (shown == NO_NODE && names[end - 1].after_end && !last.empty()) {
            shown = list_unread_member(tree, last, Kind::never_read);
            listed_after_end = true;
        }
        for (size_t i = first; i < end; i++) keep_unshown(tree, names[i].path, shown);
    }
    if (listed_after_end) damage(tree, "members follow a zero block that ends the tar for libarchive: their data is not read");
}

// The zip as its own directories give it.
// The stream a compressed file holds, decompressed into an unnamed file
// within the run's bound; -1 when it can't be.
int decompressed_copy(ArchiveTree& tree, int64_t* size)
{
    Source source(tree.fd, tree.size);
    int opened = ARCHIVE_FATAL;
    struct archive* reader = open_reader(source, &opened, RAW_STREAM);
    if (reader == nullptr) return -1;
    struct archive_entry* entry;
    int fd = opened == ARCHIVE_OK && libarchive->read_next_header(reader, &entry) >= ARCHIVE_WARN ? host_unnamed_file() : -1;
    *size = 0;
    static unsigned char block[65536];
    for (la_ssize_t got; fd >= 0 && (got = read_counted(tree, reader, block, sizeof block)) != 0;) {
        if (got < 0 || !host_write_all(fd, block, size_t(got))) {
            host_close(fd);
            fd = -1;
        }
        *size += got;
    }
    libarchive->read_free(reader);
    return fd;
}

void check_zip(ArchiveTree& tree, const ArchiveStart& start)
{
    // A compressed zip is read as unzip reads it once decompressed.
    int64_t size;
    int fd = whole_to_read(tree, start, size, "the compressed zip can't be decompressed whole to read its directory");
    if (fd < 0) return;
    ZipDirectory zip = read_zip_directory(fd, size, [&tree](const ZipMember& member) {
        // The entry libarchive made of the member, by whichever name it took.
        uint32_t shown = node_of_stored_name(tree, member.central);
        if (shown == NO_NODE) shown = node_of_stored_name(tree, member.local);
        if (shown == NO_NODE && !member.unicode.empty()) shown = node_of_stored_name(tree, member.unicode);
        bool folder_marked = (member.made_on_dos && (member.attributes & ATTRIB_DIRECTORY)) ||
                             ((member.attributes >> 16) & S_IFMT) == S_IFDIR;
        if (folder_marked && member.size > 0 && !member.central.empty() && !is_separator(member.central.back()))
            damage(tree, "a member with data is marked as a folder");
        // A volume label: no file MS-DOS would show, but never a hiding place.
        if (member.made_on_dos && (member.attributes & ATTRIB_LABEL) && shown != NO_NODE && shown != 0 &&
            tree.nodes[shown].kind == Kind::file) {
            Node& label = tree.nodes[shown];
            label.hidden = true;
            add_unshown_name(tree, label.parent, name_of(tree, shown));
        }
        keep_unshown(tree, member.central, shown);
        keep_unshown(tree, member.local, shown);
        keep_unshown(tree, member.unicode, shown);
    });
    if (fd != tree.fd) host_close(fd);
    if (!zip.damage.empty()) damage(tree, zip.damage);
    bool program_before = start.kind == ArchiveKind::program || start.kind == ArchiveKind::plain;
    if (zip.starts_at > 0 && !program_before) damage(tree, "the file holds another archive before the zip");
    if (tree.members < zip.members)
        damage(tree, "libarchive lists " + std::to_string(tree.members) + " of the " + std::to_string(zip.members) +
                         " members the zip's central directory holds");
}

// A file whose start and end show two archives, such as a tar with a zip
// after it, is read differently by different tools.
void check_no_zip_after(ArchiveTree& tree, const ArchiveStart& start)
{
    ZipDirectory zip = read_zip_directory(tree.fd, tree.size,
                                          [&tree](const ZipMember& member) { keep_unshown(tree, member.central, NO_NODE); });
    if (zip.members == 0 && zip.declared == 0) return;
    damage(tree, std::string("a zip archive follows the ") + (start.name ? start.name : "archive") + " in the same file");
}

// 7z keeps its header at the end; a start header that points at none
// leaves every member unlisted.
void check_7z(ArchiveTree& tree)
{
    unsigned char start[32];
    if (host_read_at(tree.fd, start, sizeof start, 0) != sizeof start) return;
    uint64_t header_size = 0;
    for (int i = 7; i >= 0; i--) header_size = header_size << 8 | start[20 + i];
    if (header_size == 0 && tree.size > 32 && tree.members == 0)
        damage(tree, "the 7z's start header points at no header: its members can't be listed");
}

// Reads the archive open as `fd` (taken over) as a tree; nullptr with
// run.failure when it can't be opened at all.
// What a compressed file's stream starts with, told as a file's start is.
ArchiveStart start_inside(ArchiveTree& tree)
{
    Source source(tree.fd, tree.size);
    int opened = ARCHIVE_FATAL;
    struct archive* reader = open_reader(source, &opened, RAW_STREAM);
    if (reader == nullptr) return {};
    static unsigned char head[ISO_SIGNATURE_AT + 5];
    size_t have = 0;
    struct archive_entry* entry;
    if (opened == ARCHIVE_OK && libarchive->read_next_header(reader, &entry) >= ARCHIVE_WARN) {
        for (la_ssize_t got; have < sizeof head && (got = libarchive->read_data(reader, head + have, sizeof head - have)) > 0;)
            have += size_t(got);
    }
    libarchive->read_free(reader);
    return archive_start(head, have < ARCHIVE_HEAD_SIZE ? have : ARCHIVE_HEAD_SIZE,
                         have == sizeof head ? head + ISO_SIGNATURE_AT : nullptr);
}

TreePtr read_tree(int fd, const std::string& key, int depth)
{
    TreePtr tree(new ArchiveTree);
    tree->fd = fd;
    tree->key = key;
    tree->depth = depth;
    tree->nodes.push_back(new_node(0, 0, NO_NODE, NO_NODE));
    name_archive_read(key);
    tree->size = host_regular_file_size(fd);
    if (tree->size < 0) {
        run.failure = std::string("the archive can't be opened: ") + strerror(errno ? errno : EINVAL);
        return nullptr;
    }
    if (depth > ARCHIVE_NESTING_LIMIT) {
        run.failure = NESTING_BOUND_REACHED;
        if (!run.bound_reached) run.damages.emplace_back(key, run.failure);
        run.bound_reached = true;
        return nullptr;
    }
    if (!load_library()) return nullptr;
    static FileStart head;
    ArchiveStart start = start_of_file(fd, tree->size, head);
    if (const FormatReader* own = format_reader_for(fd, tree->size, head.bytes, head.size)) {
        if (read_with_own_reader(*tree, *own)) {
            if (!run.bound_reached) check_no_zip_after(*tree, start);
            return tree;
        }
        // A file the reader finds nothing in is libarchive's to read, when it reads the format.
        if (own->libarchive_format == 0) return nullptr;
        run.failure.clear();
    }
    int format = 0;
    const size_t damages_before = run.damages.size();
    const size_t warnings_before = run.warnings.size();
    int only_format = 0;
    // The format a compressed stream holds, by its own start.
    ArchiveStart shown = start.kind == ArchiveKind::compressed ? start_inside(*tree) : start;
    for (;;) {
        Source source(fd, tree->size);
        int opened = ARCHIVE_FATAL;
        struct archive* reader = open_reader(source, &opened, only_format);
        if (reader == nullptr) {
            run.failure = "out of memory";
            return nullptr;
        }
        if (opened != ARCHIVE_OK) {
            run.failure = run.stopped_by != nullptr ? std::string(run.stopped_by)
                          : (only_format ? std::string("the ") + shown.name + " archive can't be read: "
                                         : std::string("no archive this build reads: ")) +
                                plain(libarchive->error_string(reader));
            libarchive->read_free(reader);
            // An image libarchive can't open still has directories of its own.
            if (only_format == ARCHIVE_FORMAT_ISO9660 && run.stopped_by == nullptr) {
                damage(*tree, run.failure);
                run.failure.clear();
                format = ARCHIVE_FORMAT_ISO9660;
                break;
            }
            // An archive of a format no linked reader reads is named as such.
            std::string why;
            if (only_format == 0 && classify_file(fd, tree->size, why, QUESTIONS) == Verdict::cannot_tell) run.failure = why;
            return nullptr;
        }
        read_members(*tree, reader);
        format = libarchive->format(reader) & ARCHIVE_FORMAT_BASE_MASK;
        libarchive->read_free(reader);
        // libarchive may take an archive stored near the end for the file,
        // which every other tool reads as the format at its start.
        // A start that only the program's own readers know (format 0) names
        // no libarchive format to read again as.
        bool wrong_format = only_format == 0 && shown.kind == ArchiveKind::readable && shown.format != 0 &&
                            format != shown.format;
        if (wrong_format) only_format = shown.format;
        else if (!tree->data_read_spoiled) break;
        run.members -= tree->members;
        run.damages.resize(damages_before);
        run.warnings.resize(warnings_before);
        TreePtr again(new ArchiveTree);
        again->reads_no_data = tree->data_read_spoiled || tree->reads_no_data;
        again->key = key;
        again->depth = depth;
        again->size = tree->size;
        again->nodes.push_back(new_node(0, 0, NO_NODE, NO_NODE));
        again->fd = fd;
        tree->fd = -1;
        tree = std::move(again);
    }
    // Past a bound, nothing more is read.
    if (run.bound_reached) {
    } else if (format == ARCHIVE_FORMAT_ZIP) {
        check_zip(*tree, start);
    } else {
        check_no_zip_after(*tree, start);
    }
    if (!run.bound_reached && format == ARCHIVE_FORMAT_7ZIP) check_7z(*tree);
    if (!run.bound_reached && format == ARCHIVE_FORMAT_ISO9660) check_iso_names(*tree, start);
    if (!run.bound_reached && format == ARCHIVE_FORMAT_TAR) check_tar_names(*tree);
    // A tree with nothing to show, not even a name to match, could not be read at all.
    if (tree->nodes.size() == 1 && tree->nodes[0].first_unshown == NO_NODE && !run.damages.empty() &&
        run.damages.back().first == key) {
        run.failure = run.damages.back().second;
        run.damages.pop_back();
        return nullptr;
    }
    return tree;
}
MemberReader* reader_of(int handle)
{
    for (auto& reader : readers) {
        if (reader->source.fd == handle) return reader.get();
    }
    return nullptr;
}

// Remembers why a member can't be read, and returns false.
bool member_failed(const std::string& why, struct archive* reader = nullptr)
{
    run.member_failure = why;
    if (run.stopped_by != nullptr) run.member_failure = run.stopped_by;
    else if (reader != nullptr) run.member_failure += ": " + plain(libarchive->error_string(reader));
    return false;
}

// Member data read for a description counts against the run's bound on
// decompressed bytes; false when it is reached.
bool count_member_data(la_ssize_t got) { return count_member_bytes(long(got)); }

bool open_own_member(int handle, int64_t size, uint32_t member, bool& damaged)
{
    unsigned char head[ARCHIVE_HEAD_SIZE];
    long long got = host_read_at(handle, head, sizeof head, 0);
    const FormatReader* own = got > 0 ? format_reader_for(handle, size, head, size_t(got)) : nullptr;
    if (own == nullptr) return false;
    std::unique_ptr<OwnMember> open(new OwnMember);
    open->fd = handle;
    open->data = own->open_member(handle, size, member, damaged);
    if (open->data == nullptr && own->libarchive_format != 0 && damaged) {
        // The reader found nothing there, as for a tree libarchive read instead.
        open->fd = -1;
        damaged = false;
        run.member_failure.clear();
        return false;
    }
    if (open->data != nullptr) own_members.push_back(std::move(open));
    return true;
}

bool move_to_member(MemberReader& member, uint32_t wanted)
{
    struct archive_entry* entry = nullptr;
    // Counted as the walk's reading counted them: a header that failed holds a place.
    for (uint32_t at = 0; at <= wanted; at++) {
        if (entry != nullptr && !count_skip(decompressed_to_skip(member.reader, entry)))
            return member_failed("the archive can't be read again to the member");
        int result = next_header(member.reader, &entry);
        if (result == ARCHIVE_EOF || result == ARCHIVE_FATAL || (at == wanted && result < ARCHIVE_WARN))
            return member_failed("the archive can't be read again to the member", member.reader);
        if (result < ARCHIVE_WARN) entry = nullptr;
    }
    if (libarchive->entry_is_encrypted(entry)) return member_failed("the member is encrypted");
    la_ssize_t got = libarchive->read_data(member.reader, member.first_block, sizeof member.first_block);
    if (got < 0 || !count_member_data(got)) {
        // A method this libarchive lacks (implode) is the archive's choice;
        // data that fails to decompress is damage, or a solid block this
        // libarchive can't read, and the member goes unchecked.
        const char* why = libarchive->error_string(member.reader);
        member.damaged = run.stopped_by == nullptr && (why == nullptr || strncmp(why, "Unsupported", 11) != 0);
        return member_failed("the member can't be decompressed", member.reader);
    }
    member.first = member.first_block;
    member.first_size = int(got);
    return true;
}

}  // namespace


TreePtr library_read_tree(int fd, const std::string& key, int depth)
{
    LibraryCall call;
    errno = 0;
    return read_tree(fd, key, depth);
}

int library_tell(int fd, int64_t size, ArchiveKind, const char*, std::string& why)
{
    LibraryCall call;
    if (!load_library()) {
        why = run.library_failure;
        return -1;
    }
    switch (classify_file(fd, size, why, QUESTIONS)) {
    case Verdict::archive:
        return 1;
    case Verdict::plain:
        return 0;
    case Verdict::cannot_tell:
        break;
    }
    return -1;
}

bool library_open_member(int handle, int64_t size, uint32_t member, const std::string& key, bool& damaged)
{
    LibraryCall call;
    damaged = false;
    name_archive_read(key);
    std::unique_ptr<MemberReader> reader(new MemberReader);
    reader->source.fd = handle;
    reader->source.size = size;
    if (!load_library()) return member_failed(run.library_failure);
    size_t own_before = own_members.size();
    if (open_own_member(handle, size, member, damaged)) {
        reader->source.fd = -1;
        return own_members.size() > own_before;
    }
    int opened = ARCHIVE_FATAL;
    reader->reader = open_reader(reader->source, &opened);
    if (reader->reader == nullptr || opened != ARCHIVE_OK)
        return member_failed("the archive can't be opened again", reader->reader);
    if (!move_to_member(*reader, member)) {
        damaged = reader->damaged;
        return false;
    }
    readers.push_back(std::move(reader));
    return true;
}

int library_read_member(int handle, unsigned char* buffer, int size)
{
    LibraryCall call;
    for (auto& own : own_members) {
        if (own->fd == handle) return size < 0 ? -1 : int(own->data->read(buffer, size_t(size)));
    }
    MemberReader* member = reader_of(handle);
    if (member == nullptr || size < 0) return -1;
    if (member->first_size > 0) {
        int taken = size < member->first_size ? size : member->first_size;
        memcpy(buffer, member->first, size_t(taken));
        member->first += taken;
        member->first_size -= taken;
        return taken;
    }
    la_ssize_t got = libarchive->read_data(member->reader, buffer, size_t(size));
    if (got < 0 || !count_member_data(got)) {
        member_failed("the member can't be decompressed", member->reader);
        return -1;
    }
    return int(got);
}

void library_close_member(int handle)
{
    LibraryCall call;
    for (auto it = readers.begin(); it != readers.end(); ++it) {
        if ((*it)->source.fd == handle) {
            readers.erase(it);
            return;
        }
    }
    for (auto it = own_members.begin(); it != own_members.end(); ++it) {
        if ((*it)->fd == handle) {
            own_members.erase(it);
            return;
        }
    }
}

void library_close_members()
{
    LibraryCall call;
    readers.clear();
    own_members.clear();
}

bool library_loads()
{
    LibraryCall call;
    return load_library();
}
