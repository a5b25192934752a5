// Archives read in place as trees of folders, on the scanner's side of
// the wall: each folder is shown through the same listing as a host
// folder, and every file name a member had is still matched: one no entry
// shows stands beside the entry at its place, or beside the "." of its
// folder. The archive's bytes reach libarchive only through
// library_wall.h.
#include "archive_tree.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "../platform.h"
#include "archive_host.h"
#include "archive_kind.h"
#include "archive_run.h"
#include "../shared/failure.h"
#include "file_looks.h"
#include "library_wall.h"
#include "linked_readers.h"
#include "run_limits.h"

namespace {

ArchiveRun& run = archive_run;

ListingPtr listing_of(const TreePtr& tree, uint32_t folder, const std::string& key)
{
    ArchiveTree& shown = *tree;
    ListingPtr listing = arrange_listing(-1, key, [&shown, folder](EntrySink& sink) {
        for (uint32_t node = shown.nodes[folder].first_child; node != NO_NODE; node = shown.nodes[node].next_sibling) {
            if (shown.nodes[node].hidden) continue;
            unsigned char attrib = shown.nodes[node].kind == Kind::folder ? ATTRIB_DIRECTORY : ATTRIB_ARCHIVE;
            if (!sink.add(shown.names.data() + shown.nodes[node].name_at, attrib)) return false;
        }
        return true;
    });
    if (listing != nullptr) {
        listing->archive_folder = int(folder);
        listing->archive = tree;
    } else {
        run.failure = "out of memory";
    }
    return listing;
}

uint32_t node_named(const Listing& folder, const std::string& part)
{
    const Entry* entry = lookup(folder, part);
    if (entry == nullptr || folder.archive_folder < 0 || !folder.archive) return NO_NODE;
    return child_of(*folder.archive, uint32_t(folder.archive_folder), folder.host_of(*entry), false);
}

}  // namespace

ListingPtr top_listing(const std::string& host_path, const std::string& key)
{
    int fd = host_open_for_reading(host_path);
    if (fd < 0) {
        run.failure = std::string("the archive can't be opened: ") + strerror(errno);
        return nullptr;
    }
    errno = 0;
    TreePtr tree = walled_read_tree(fd, key, 0);
    if (tree == nullptr) {
        // read_tree keeps the descriptor in a tree it gave up: closed with it.
        return nullptr;
    }
    run.root = tree;
    return listing_of(tree, 0, key);
}

namespace {

// Whether the host file open as `fd`, `size` bytes long, is an archive:
// 1 when it is one a linked reader reads, -1 when it can't be told from
// one (`why` then says why), 0 when it is a plain file.
int host_file_is_archive(int fd, int64_t size, std::string& why)
{
    static FileStart head;
    ArchiveStart start;
    if (first_look(fd, size, head, start) == 0) return 0;
    return walled_tell(fd, size, start.kind, start.name, why);
}

}  // namespace

namespace {

int look_at_file(int fd, int64_t size, FileStart& head, bool head_read)
{
    if (size == 0) return 0;  // nothing to read
    ArchiveStart start;
    return first_look(fd, size, head, start, head_read);
}

}  // namespace

int archive_file_look(int fd, int64_t size)
{
    FileStart head;
    return look_at_file(fd, size, head, false);
}

static_assert(sizeof(FileStart::bytes) == FILE_LOOK_HEAD_SIZE, "the first bytes a look reads");

int archive_file_look_read(int fd, int64_t size, const unsigned char* first, size_t got)
{
    FileStart head;
    head.size = got < sizeof head.bytes ? got : sizeof head.bytes;
    memcpy(head.bytes, first, head.size);
    return look_at_file(fd, size, head, true);
}

ListingPtr listing_of_host_file(int fd, const std::string& key)
{
    errno = 0;
    TreePtr tree = walled_read_tree(fd, key, 1);
    return tree == nullptr ? nullptr : listing_of(tree, 0, key);
}

// The member of `tree` unpacked into an unnamed file, for an inner
// archive kept without a descriptor; -1 with run.failure when it can't be.
int unpacked_member(ArchiveTree& tree, uint32_t member, const std::string& part)
{
    int handle = host_duplicate(tree.fd);
    bool damaged = false;
    if (handle < 0 || !walled_open_member(handle, tree.size, member, tree.key, damaged)) {
        run.failure = handle < 0 ? std::string(strerror(errno)) : "the member can't be unpacked again: " + run.member_failure;
        return -1;
    }
    int fd = host_unnamed_file();
    static unsigned char block[65536];
    int got = 0;
    while (fd >= 0 && (got = walled_read_member(handle, block, sizeof block)) > 0) {
        if (!host_write_all(fd, block, size_t(got))) got = -1;
        if (got < 0) break;
    }
    walled_close_member(handle);
    if (fd < 0 || got < 0) {
        if (fd >= 0) host_close(fd);
        run.failure = "the member " + plain(part.c_str()) + " can't be unpacked again: " +
                      (fd < 0 ? std::string(strerror(errno)) : run.member_failure);
        return -1;
    }
    return fd;
}

ListingPtr child_listing(const Listing& parent, const std::string& part, const std::string& key)
{
    uint32_t node = node_named(parent, part);
    if (node == NO_NODE) {
        run.failure = "no such member";
        return nullptr;
    }
    const TreePtr& tree = parent.archive;
    const Node& named = tree->nodes[node];
    if (named.kind == Kind::folder) return listing_of(tree, node, key);
    if (named.inner_failure != NO_NODE) {
        run.failure = tree->reasons[named.inner_failure];
        return nullptr;
    }
    if (named.inner_fd == INNER_UNPACKED_ON_ENTRY) {
        int fd = unpacked_member(*tree, named.member, part);
        if (fd < 0) return nullptr;
        errno = 0;
        TreePtr inner = walled_read_tree(fd, key, tree->depth + 1);
        return inner == nullptr ? nullptr : listing_of(inner, 0, key);
    }
    if (named.inner_fd < 0) {
        run.failure = "the member is no folder";
        return nullptr;
    }
    int fd = host_duplicate(named.inner_fd);
    if (fd < 0) {
        run.failure = strerror(errno);
        return nullptr;
    }
    errno = 0;
    TreePtr inner = walled_read_tree(fd, key, tree->depth + 1);
    return inner == nullptr ? nullptr : listing_of(inner, 0, key);
}

bool archive_entry_is_archive(const Listing& folder, const Entry& entry)
{
    if (folder.archive_folder < 0 || !folder.archive || run.bound_reached) return false;
    ArchiveTree& tree = *folder.archive;
    uint32_t node = child_of(tree, uint32_t(folder.archive_folder), folder.host_of(entry), false);
    return node != NO_NODE && tree.nodes[node].kind == Kind::file &&
           (tree.nodes[node].inner_fd >= 0 || tree.nodes[node].inner_fd == INNER_UNPACKED_ON_ENTRY ||
            tree.nodes[node].inner_failure != NO_NODE);
}

const char* archive_other_name(const Listing& folder, const Entry& entry, int index, const char** report_as)
{
    if (folder.archive_folder < 0 || !folder.archive || index < 0) return nullptr;
    ArchiveTree& tree = *folder.archive;
    // The names are asked for in turn: each ask goes on from the last name
    // given, so an entry's names cost one pass, however many there are.
    static struct {
        unsigned serial = 0;
        const Entry* entry = nullptr;
        int index = -1;
        uint32_t at = NO_NODE;
    } last;
    uint32_t list;
    int from = 0;
    if (last.serial == folder.serial && last.entry == &entry && last.index >= 0 && index >= last.index) {
        list = last.at;
        from = last.index;
    } else if (&entry == &folder.entries[0]) {
        list = tree.nodes[uint32_t(folder.archive_folder)].first_unshown;
    } else if (&entry == &folder.entries[1]) {
        return nullptr;
    } else {
        uint32_t node = child_of(tree, uint32_t(folder.archive_folder), folder.host_of(entry), false);
        if (node == NO_NODE) return nullptr;
        list = tree.nodes[node].first_other;
    }
    for (; list != NO_NODE && from < index; from++) list = tree.others[list].next;
    last.serial = folder.serial;
    last.entry = &entry;
    last.index = list == NO_NODE ? -1 : index;
    last.at = list;
    if (list == NO_NODE) return nullptr;
    const OtherName& other = tree.others[list];
    const char* name = tree.names.data() + other.name_at;
    // The line names the name that matched, as every report line does.
    static char alone[SHORT_NAME_SIZE];
    if (other.short_name[0] != 0) {
        *report_as = other.short_name;
    } else {
        short_name_alone(name, alone);
        if (alone[0] != 0) *report_as = alone;
    }
    return name;
}

bool archive_bound_reached() { return run.bound_reached; }

namespace {

// The member handles open now: each a descriptor of its archive file.
std::vector<int> member_handles;

// Remembers why a member can't be read, and returns false.
bool member_failed(const std::string& why)
{
    run.member_failure = why;
    return false;
}

int open_member(const Listing& folder, const std::string& part)
{
    uint32_t node = node_named(folder, part);
    if (node == NO_NODE) {
        member_failed("no such member");
        return -1;
    }
    ArchiveTree& tree = *folder.archive;
    name_archive_read(tree.key);
    if (tree.nodes[node].kind != Kind::file) {
        member_failed("a folder, link or device member is never read");
        return -1;
    }
    int handle = host_duplicate(tree.fd);
    if (handle < 0) {
        member_failed(strerror(errno));
        return -1;
    }
    bool damaged = false;
    if (!walled_open_member(handle, tree.size, tree.nodes[node].member, tree.key, damaged)) {
        // The member goes unchecked: the run can't be clean.
        if (run.stopped_by != nullptr) reach_bound(tree, run.stopped_by);
        else if (damaged) damage(tree, "the member " + plain(part.c_str()) + " can't be read: " + run.member_failure);
        // Encrypted, or in a method this libarchive lacks: no copy, and the scan stays whole.
        else run.warnings.emplace_back(folder.key + "\\" + part, "not copied: " + run.member_failure);
        return -1;
    }
    member_handles.push_back(handle);
    return handle;
}

}  // namespace

bool is_member_handle(int handle)
{
    for (int open : member_handles) {
        if (open == handle) return true;
    }
    return false;
}

int member_close(int handle)
{
    for (auto it = member_handles.begin(); it != member_handles.end(); ++it) {
        if (*it == handle) {
            member_handles.erase(it);
            walled_close_member(handle);
            return 0;
        }
    }
    return -1;
}

const char* archive_next_damage(const char** path)
{
    if (run.damages_told >= run.damages.size()) return nullptr;
    const auto& told = run.damages[run.damages_told++];
    *path = told.first.c_str();
    return told.second.c_str();
}

const char* archive_next_warning(const char** path)
{
    if (run.warnings_told >= run.warnings.size()) return nullptr;
    const auto& told = run.warnings[run.warnings_told++];
    *path = told.first.c_str();
    return told.second.c_str();
}


// The reasons go the way every other failure of this back end goes.
ListingPtr archive_top_listing(const std::string& host_path, const std::string& key)
{
    ListingPtr listing = top_listing(host_path, key);
    if (listing == nullptr) fail_because(run.failure, 0);
    return listing;
}

namespace {

// The host file the walk last asked about, when it is an archive: the
// search of it that comes next reads it from the descriptor it was told by.
struct KeptFile {
    unsigned serial = 0;
    const Entry* entry = nullptr;
    int fd = -1;
    std::string unreadable;  // why, for an archive this build can't read
};
KeptFile kept_file;

}  // namespace

void archive_forget_host_file()
{
    if (kept_file.fd >= 0) host_close(kept_file.fd);
    kept_file = KeptFile();
}

bool archive_keep_host_file(const Listing& folder, const Entry& entry, int fd, int64_t size)
{
    archive_forget_host_file();
    std::string why;
    name_archive_read(folder.key + "\\" + entry.name);
    int archive = host_file_is_archive(fd, size, why);
    if (archive <= 0) host_close(fd);
    if (archive == 0) return false;
    kept_file.serial = folder.serial;
    kept_file.entry = &entry;
    kept_file.fd = archive > 0 ? fd : -1;
    kept_file.unreadable = why;
    return true;
}

ListingPtr archive_kept_listing(const Listing& folder, const Entry* entry, const std::string& key, bool& kept)
{
    kept = entry != nullptr && entry == kept_file.entry && folder.serial == kept_file.serial;
    if (!kept) return nullptr;
    if (!kept_file.unreadable.empty()) {
        fail_because(kept_file.unreadable, 0);
        archive_forget_host_file();
        return nullptr;
    }
    int fd = kept_file.fd;
    kept_file.fd = -1;
    archive_forget_host_file();
    ListingPtr listing = listing_of_host_file(fd, key);
    if (listing == nullptr) fail_because(run.failure, 0);
    return listing;
}

ListingPtr archive_child_listing(const Listing& parent, const std::string& part, const std::string& key)
{
    ListingPtr listing = child_listing(parent, part, key);
    if (listing == nullptr) fail_because(run.failure, 0);
    return listing;
}

int archive_open_member(const Listing& folder, const std::string& part)
{
    int handle = open_member(folder, part);
    return handle >= 0 ? handle : fail_because(run.member_failure, -1);
}

int member_read(int handle, unsigned char* buffer, int size)
{
    if (!is_member_handle(handle) || size < 0) return fail_because("no such member", -1);
    int got = walled_read_member(handle, buffer, size);
    return got >= 0 ? got : fail_because(run.member_failure, -1);
}

void archive_close()
{
    for (int handle : member_handles) walled_close_member(handle);
    member_handles.clear();
    walled_close();
    run.root.reset();
    run.members = 0;
    run.inner_bytes = 0;
    run.decompressed = 0;
    run.name_bytes = 0;
    run.bound_reached = false;
    run.stopped_by = nullptr;
    run.failure.clear();
    run.member_failure.clear();
    run.damages.clear();
    run.damages_told = 0;
    run.warnings.clear();
    run.warnings_told = 0;
}