// An archive read in place as a tree of folders. Member paths are kept
// inside the archive: drive letters, empty parts, "." and ".." are
// dropped, and "\" separates parts as "/" does. A path named again is
// shown once, as the last member with it leaves it; folders named only
// inside member paths are folders.
#include "archive_tree.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "../platform.h"
#include "archive_library.h"
#include "host_paths.h"

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;

enum class Kind : unsigned char {
    folder,
    file,
    never_read,  // a link, a hard link, a device, a pipe or a socket
};

// One name of the tree; a few dozen bytes beside the name's own.
struct Node {
    uint32_t name_at;  // in Tree::names
    uint32_t name_size;
    uint32_t parent;
    uint32_t first_child;
    uint32_t next_sibling;
    uint32_t member;  // number of the last header that named it
    Kind kind;
};

// The archive file, open as `fd`, seen through libarchive's callbacks.
// Reads go by position, so every reader of the file keeps its own.
struct Source {
    int fd = -1;
    int64_t offset = 0;
    int64_t size = 0;
    unsigned char buffer[16384];
};

la_ssize_t source_read(struct archive*, void* data, const void** block)
{
    Source& source = *static_cast<Source*>(data);
    ssize_t got;
    do got = pread(source.fd, source.buffer, sizeof source.buffer, source.offset);
    while (got < 0 && errno == EINTR);
    if (got < 0) return -1;
    source.offset += got;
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

struct archive* open_reader(Source& source, int* opened)
{
    struct archive* reader = libarchive->read_new();
    if (reader == nullptr) return nullptr;
    for (auto read_support : libarchive->read_support) read_support(reader);
    libarchive->read_set_callback_data(reader, &source);
    libarchive->read_set_read_callback(reader, source_read);
    libarchive->read_set_skip_callback(reader, source_skip);
    libarchive->read_set_seek_callback(reader, source_seek);
    *opened = libarchive->read_open1(reader);
    return reader;
}

// libarchive's words, printable ASCII only: a message may quote the upload.
std::string plain(const char* text)
{
    std::string out = text == nullptr ? "libarchive gives no reason" : text;
    for (char& c : out) {
        if (c < 0x20 || c > 0x7E) c = '?';
    }
    return out;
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
    ~MemberReader()
    {
        if (reader != nullptr) libarchive->read_free(reader);
        if (source.fd >= 0) close(source.fd);
    }
};

std::vector<std::unique_ptr<MemberReader>> readers;

struct Tree {
    int fd = -1;
    int64_t size = 0;
    bool tried = false;
    bool opened = false;  // its top folder could be shown
    std::string failure;
    std::string member_failure;
    std::string names;            // each ends in a zero byte
    std::vector<Node> nodes;      // nodes[0] is the top folder
    std::vector<uint32_t> slots;  // hash of (parent, name): node + 1, 0 for free
    ~Tree() { archive_close(); }
};

Tree tree;

std::string_view name_of(uint32_t node)
{
    const Node& named = tree.nodes[node];
    return {tree.names.data() + named.name_at, named.name_size};
}

// Member names are the uploader's: the hash starts from a value of this
// run, so no set of names can be made to collide in every run.
uint64_t hash_start()
{
    uint64_t start = 14695981039346656037ull;
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) == sizeof random) start ^= random;
    return start;
}

size_t slot_of(uint32_t parent, std::string_view name)
{
    static const uint64_t start = hash_start();
    uint64_t hash = start ^ parent;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return size_t(hash ^ (hash >> 29)) & (tree.slots.size() - 1);
}

void grow_slots()
{
    tree.slots.assign(tree.slots.empty() ? 1024 : tree.slots.size() * 2, 0);
    for (uint32_t node = 1; node < tree.nodes.size(); node++) {
        size_t slot = slot_of(tree.nodes[node].parent, name_of(node));
        while (tree.slots[slot] != 0) slot = (slot + 1) & (tree.slots.size() - 1);
        tree.slots[slot] = node + 1;
    }
}

// The child of `parent` called `name`, added as a folder if it is new.
uint32_t child_of(uint32_t parent, std::string_view name, bool add)
{
    if (tree.slots.empty()) grow_slots();
    size_t slot = slot_of(parent, name);
    for (; tree.slots[slot] != 0; slot = (slot + 1) & (tree.slots.size() - 1)) {
        uint32_t node = tree.slots[slot] - 1;
        if (tree.nodes[node].parent == parent && name_of(node) == name) return node;
    }
    if (!add) return NONE;
    uint32_t node = uint32_t(tree.nodes.size());
    tree.nodes.push_back({uint32_t(tree.names.size()), uint32_t(name.size()), parent, NONE,
                          tree.nodes[parent].first_child, NONE, Kind::folder});
    tree.nodes[parent].first_child = node;
    tree.names.append(name);
    tree.names.push_back('\0');
    tree.slots[slot] = node + 1;
    if (tree.nodes.size() * 2 > tree.slots.size()) grow_slots();
    return node;
}

void add_member(std::string_view path, Kind kind, uint32_t member)
{
    bool letter = path.size() >= 2 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':';
    if (letter) path.remove_prefix(2);
    uint32_t at = 0;
    size_t from = 0;
    while (from < path.size()) {
        size_t end = from;
        while (end < path.size() && !is_separator(path[end])) end++;
        std::string_view part = path.substr(from, end - from);
        from = end + 1;
        if (part.empty() || part == "." || part == "..") continue;
        if (at != 0) tree.nodes[at].kind = Kind::folder;  // a path inside it needs it as a folder
        at = child_of(at, part, true);
    }
    if (at == 0) return;  // the top folder itself
    tree.nodes[at].kind = kind;
    tree.nodes[at].member = member;
}

Kind kind_of(struct archive_entry* entry)
{
    if (libarchive->entry_hardlink(entry) != nullptr) return Kind::never_read;
    switch (libarchive->entry_filetype(entry)) {
    case AE_IFDIR:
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

void read_tree()
{
    Source source;
    source.fd = tree.fd;
    source.size = tree.size;
    int opened = ARCHIVE_FATAL;
    struct archive* reader = open_reader(source, &opened);
    if (reader == nullptr) {
        tree.failure = "out of memory";
        return;
    }
    if (opened != ARCHIVE_OK) {
        tree.failure = "no archive this build reads: " + plain(libarchive->error_string(reader));
        libarchive->read_free(reader);
        return;
    }
    for (uint32_t member = 0;; member++) {
        struct archive_entry* entry;
        int result = libarchive->read_next_header(reader, &entry);
        if (result == ARCHIVE_EOF) break;
        if (result < ARCHIVE_WARN) {
            tree.failure = "the archive can't be read to its end: " + plain(libarchive->error_string(reader));
            break;
        }
        const char* path = member_path(entry);
        if (path != nullptr) {
            add_member(path, kind_of(entry), member);
        } else if (tree.failure.empty()) {
            // A member left out would be a member not checked.
            tree.failure = "a member's name can't be read: " + plain(libarchive->error_string(reader));
        }
    }
    libarchive->read_free(reader);
}

void close_file()
{
    if (tree.fd >= 0) close(tree.fd);
    tree.fd = -1;
}

bool open_tree(const std::string& host_path)
{
    if (tree.tried) return tree.fd >= 0;
    tree.tried = true;
    const char* why_not_loaded = nullptr;
    libarchive = archive_library(&why_not_loaded);
    if (libarchive == nullptr) {
        tree.failure = std::string("archives can't be read: ") + why_not_loaded;
        return false;
    }
    // Member times are never shown, but libarchive converts each one; with
    // TZ unset the C library looks at /etc/localtime again for every member.
    setenv("TZ", "UTC", 0);
    // Names stored as Unicode (7z, RAR 5, zip's UTF-8 flag) come out as
    // UTF-8, the bytes an unpacking tool would write; others stay as stored.
    setlocale(LC_CTYPE, "C.UTF-8");
    tree.nodes.push_back({0, 0, NONE, NONE, NONE, NONE, Kind::folder});
    tree.fd = open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (tree.fd < 0 || fstat(tree.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        tree.failure = std::string("the archive can't be opened: ") + strerror(tree.fd < 0 ? errno : EINVAL);
        close_file();
        return false;
    }
    tree.size = st.st_size;
    read_tree();
    if (tree.nodes.size() == 1 && !tree.failure.empty()) {
        close_file();
        return false;
    }
    tree.opened = true;
    return true;
}

ListingPtr listing_of(uint32_t folder, const std::string& key)
{
    ListingPtr listing = arrange_listing(-1, key, [folder](EntrySink& sink) {
        for (uint32_t node = tree.nodes[folder].first_child; node != NONE; node = tree.nodes[node].next_sibling) {
            unsigned char attrib = tree.nodes[node].kind == Kind::folder ? ATTRIB_DIRECTORY : ATTRIB_ARCHIVE;
            if (!sink.add(tree.names.data() + tree.nodes[node].name_at, attrib)) return false;
        }
        return true;
    });
    if (listing != nullptr) listing->archive_folder = int(folder);
    return listing;
}

uint32_t node_named(const Listing& folder, const std::string& part)
{
    const Entry* entry = lookup(folder, part);
    if (entry == nullptr || folder.archive_folder < 0) return NONE;
    return child_of(uint32_t(folder.archive_folder), folder.host_of(*entry), false);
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
    tree.member_failure = why;
    if (reader != nullptr) tree.member_failure += ": " + plain(libarchive->error_string(reader));
    return false;
}

bool move_to_member(MemberReader& member, uint32_t wanted)
{
    struct archive_entry* entry = nullptr;
    for (uint32_t at = 0; at <= wanted; at++) {
        if (libarchive->read_next_header(member.reader, &entry) < ARCHIVE_WARN)
            return member_failed("the archive can't be read again to the member", member.reader);
    }
    if (libarchive->entry_is_encrypted(entry)) return member_failed("the member is encrypted");
    la_ssize_t got = libarchive->read_data(member.reader, member.first_block, sizeof member.first_block);
    if (got < 0) return member_failed("the member can't be decompressed", member.reader);
    member.first = member.first_block;
    member.first_size = int(got);
    return true;
}

}  // namespace

ListingPtr archive_top_listing(const std::string& host_path, const std::string& key)
{
    if (!open_tree(host_path)) return nullptr;
    return listing_of(0, key);
}

ListingPtr archive_child_listing(const Listing& parent, const std::string& part, const std::string& key)
{
    uint32_t node = node_named(parent, part);
    if (node == NONE || tree.nodes[node].kind != Kind::folder) return nullptr;
    return listing_of(node, key);
}

int archive_open_member(const Listing& folder, const std::string& part)
{
    uint32_t node = node_named(folder, part);
    if (node == NONE || tree.fd < 0) {
        member_failed("no such member");
        return -1;
    }
    if (tree.nodes[node].kind != Kind::file) {
        member_failed("a folder, link or device member is never read");
        return -1;
    }
    std::unique_ptr<MemberReader> member(new MemberReader);
    member->source.fd = fcntl(tree.fd, F_DUPFD_CLOEXEC, 3);
    member->source.size = tree.size;
    if (member->source.fd < 0) {
        member_failed(strerror(errno));
        return -1;
    }
    int opened = ARCHIVE_FATAL;
    member->reader = open_reader(member->source, &opened);
    if (member->reader == nullptr || opened != ARCHIVE_OK) {
        member_failed("the archive can't be opened again", member->reader);
        return -1;
    }
    if (!move_to_member(*member, tree.nodes[node].member)) return -1;
    readers.push_back(std::move(member));
    return readers.back()->source.fd;
}

bool is_member_handle(int handle) { return handle >= 0 && reader_of(handle) != nullptr; }

int member_read(int handle, unsigned char* buffer, int size)
{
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
    if (got < 0) {
        member_failed("the member can't be decompressed", member->reader);
        return -1;
    }
    return int(got);
}

int member_close(int handle)
{
    for (auto it = readers.begin(); it != readers.end(); ++it) {
        if ((*it)->source.fd == handle) {
            readers.erase(it);
            return 0;
        }
    }
    return -1;
}

const char* archive_failure() { return tree.failure.empty() ? nullptr : tree.failure.c_str(); }

const char* archive_damage() { return tree.opened ? archive_failure() : nullptr; }

const char* archive_failure_of_member() { return tree.member_failure.c_str(); }

void archive_close()
{
    readers.clear();
    if (tree.fd >= 0) close(tree.fd);
    tree.fd = -1;
    tree.tried = false;
    tree.opened = false;
    tree.failure.clear();
    tree.member_failure.clear();
    tree.names.clear();
    tree.nodes.clear();
    tree.slots.clear();
}
