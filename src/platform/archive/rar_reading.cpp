// RAR 1.5 to 4, solid or not, read with libunarr, which reads the solid
// archives and the old versions' blocks that libarchive gives up on. RAR 5
// stays libarchive's. libunarr is loaded when the reader starts, like
// libarchive, and reads the file mapped whole.
#include <archive.h>
#include <dlfcn.h>
#include <unarr.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive_host.h"
#include "archive_run.h"
#include "format_readers.h"
#include "run_limits.h"

namespace {

ArchiveRun& run = archive_run;

struct Unarr {
    decltype(&ar_open_memory) open_memory;
    decltype(&ar_close) close;
    decltype(&ar_open_rar_archive) open_rar_archive;
    decltype(&ar_close_archive) close_archive;
    decltype(&ar_parse_entry) parse_entry;
    decltype(&ar_at_eof) at_eof;
    decltype(&ar_entry_get_name) entry_get_name;
    decltype(&ar_entry_get_size) entry_get_size;
    decltype(&ar_entry_get_offset) entry_get_offset;
    decltype(&ar_entry_uncompress) entry_uncompress;
};
Unarr unarr;

template <typename Call>
bool find(void* library, const char* name, Call& call)
{
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

// RAR's mark for versions 1.5 to 4.
bool detects(int, int64_t, const unsigned char* head, size_t size)
{
    return size >= 7 && memcmp(head, "Rar!\x1A\x07\x00", 7) == 0;
}

// One reading of the archive from its start.
struct RarReading {
    const unsigned char* whole = nullptr;
    int64_t size = 0;
    ar_stream* stream = nullptr;
    ar_archive* archive = nullptr;
    size_t left = 0;  // bytes of the current member's data not yet read
    RarReading(int fd, int64_t file_size) : size(file_size)
    {
        whole = host_map_whole(fd, size);
        if (whole != nullptr) stream = unarr.open_memory(whole, size_t(size));
        if (stream != nullptr) archive = unarr.open_rar_archive(stream);
    }
    RarReading(const RarReading&) = delete;
    RarReading& operator=(const RarReading&) = delete;
    ~RarReading()
    {
        if (archive != nullptr) unarr.close_archive(archive);
        if (stream != nullptr) unarr.close(stream);
        if (whole != nullptr) host_unmap(whole, size);
    }
    bool next()
    {
        if (!unarr.parse_entry(archive)) return false;
        left = unarr.entry_get_size(archive);
        return true;
    }
    // Whether the member's file header says its data goes on from the
    // volume before or into the next one: what is here of it is no whole
    // file, for any tool that has this volume alone.
    bool split() const
    {
        int64_t at = unarr.entry_get_offset(archive);
        constexpr unsigned char FILE_HEADER = 0x74, SPLIT_BEFORE = 0x01, SPLIT_AFTER = 0x02;
        return at >= 0 && at + 5 <= size && whole[at + 2] == FILE_HEADER &&
               (whole[at + 3] & (SPLIT_BEFORE | SPLIT_AFTER)) != 0;
    }
    long read(unsigned char* buffer, size_t wanted)
    {
        if (run.stopped_by == nullptr && processor_bound_reached()) run.stopped_by = PROCESSOR_BOUND_REACHED;
        if (run.stopped_by != nullptr) {
            run.member_failure = run.stopped_by;
            return -1;
        }
        if (wanted > left) wanted = left;
        if (wanted == 0) return 0;
        if (!unarr.entry_uncompress(archive, buffer, wanted)) {
            run.member_failure = "the member can't be decompressed";
            return -1;
        }
        left -= wanted;
        return long(wanted);
    }
};

bool read_tree(ArchiveTree& tree)
{
    RarReading rar(tree.fd, tree.size);
    if (rar.archive == nullptr) {
        run.failure = "the RAR archive can't be read: libunarr finds no archive in it";
        return false;
    }
    // A name stored without Unicode is in a code page that libunarr takes
    // for MS-DOS' and libarchive for the system's: the file takes
    // libarchive's, as the other tools name it, and libunarr's is matched too.
    std::vector<std::string> theirs = member_listing.libarchive_file_paths(tree, ARCHIVE_FORMAT_RAR);
    uint32_t member = 0;
    for (; rar.next(); member++) {
        const char* name = unarr.entry_get_name(rar.archive);
        uint32_t node;
        if (name == nullptr) {
            damage(tree, "a member's name can't be read");
            continue;
        }
        std::string path = member < theirs.size() && !theirs[member].empty() ? theirs[member] : name;
        if (!member_listing.list(tree, path, Kind::file, member, node)) return true;
        std::string_view own = last_part(name);
        if (node != NO_NODE && node != 0 && !own.empty() && own != last_part(path))
            add_other_name(tree, &tree.nodes[node].first_other, own);
        if (rar.split()) {
            // Its name is matched; its data is in another volume, which
            // the upload does not hold.
            run.warnings.emplace_back(tree.key + "\\" + path, "the member goes on in another volume: its data is not read");
            continue;
        }
        MemberData data = [&rar](unsigned char* buffer, size_t size) { return rar.read(buffer, size); };
        if (!member_listing.look_into(tree, node, member, data)) return true;
    }
    if (run.stopped_by != nullptr) reach_bound(tree, run.stopped_by);
    else if (member == 0) {
        run.failure = "libunarr lists no member of the RAR archive";
        return false;
    } else if (!unarr.at_eof(rar.archive)) damage(tree, "libunarr can't read the RAR archive to its end");
    return true;
}

std::unique_ptr<OpenMember> open_member(int fd, int64_t size, uint32_t wanted, bool& damaged)
{
    std::unique_ptr<LibraryMember<RarReading>> member(new LibraryMember<RarReading>(fd, size));
    for (uint32_t at = 0; member->reading.archive != nullptr && at <= wanted; at++) {
        if (!member->reading.next()) {
            damaged = true;
            run.member_failure = "the archive can't be read again to the member";
            return nullptr;
        }
    }
    if (member->reading.archive == nullptr) {
        damaged = true;
        run.member_failure = "the archive can't be opened again";
        return nullptr;
    }
    return member;
}

}  // namespace

bool rar_reader_loads()
{
    void* library = dlopen("libunarr.so.1", RTLD_NOW | RTLD_LOCAL);
    return library != nullptr && find(library, "ar_open_memory", unarr.open_memory) &&
           find(library, "ar_close", unarr.close) && find(library, "ar_open_rar_archive", unarr.open_rar_archive) &&
           find(library, "ar_close_archive", unarr.close_archive) && find(library, "ar_parse_entry", unarr.parse_entry) &&
           find(library, "ar_at_eof", unarr.at_eof) && find(library, "ar_entry_get_name", unarr.entry_get_name) &&
           find(library, "ar_entry_get_size", unarr.entry_get_size) &&
           find(library, "ar_entry_get_offset", unarr.entry_get_offset) &&
           find(library, "ar_entry_uncompress", unarr.entry_uncompress);
}

extern const FormatReader RAR_READER = {"RAR", detects, read_tree, open_member, ARCHIVE_FORMAT_RAR};
