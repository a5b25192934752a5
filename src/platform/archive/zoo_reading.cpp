// ZOO, listed by its own directory entries: every member's name, long and
// short, is matched; a stored member's data is read, and one packed as
// LZH packs where this build has liblhasa; LZW's never is.
#include <cstring>
#include <string>

#include "archive_host.h"
#include "archive_run.h"
#include "format_readers.h"

namespace {

ArchiveRun& run = archive_run;

constexpr uint32_t ZOO_TAG = 0xFDC4A7DC;
// A chain of entries that loops is damage, never an endless listing.
constexpr uint32_t ENTRY_LIMIT = 1u << 20;

struct ZooEntry {
    std::string name;        // the long name with its folder, else the short name
    std::string short_name;  // as MS-DOS stored it
    unsigned method = 0;
    bool deleted = false;
    int64_t data_at = 0;
    uint32_t packed = 0;
    int64_t next = 0;
    uint32_t size = 0;
};

// Method 0 stores, method 2 packs as LZH's -lh5- does; method 1's LZW is never read.
MemberData data_of(int fd, const ZooEntry& entry)
{
    MemberData stored = stored_data(fd, entry.data_at, entry.packed);
    if (entry.method == 0) return stored;
    if (entry.method == 2) return lzh_unpacked("-lh5-", stored, entry.size);
    return MemberData();
}

enum class Got { entry, end, damaged };

Got read_entry(int fd, int64_t size, int64_t at, ZooEntry& entry)
{
    unsigned char bytes[56 + 2 + 255 + 255];
    long long got = host_read_at(fd, bytes, sizeof bytes, at);
    if (got < 51 || le32(bytes) != ZOO_TAG) return Got::damaged;
    entry.next = le32(bytes + 6);
    if (entry.next == 0) return Got::end;
    unsigned type = bytes[4];
    entry.method = bytes[5];
    entry.data_at = le32(bytes + 10);
    entry.packed = le32(bytes + 24);
    entry.size = le32(bytes + 20);
    entry.deleted = bytes[30] != 0;
    const char* short_name = reinterpret_cast<const char*>(bytes + 38);
    entry.short_name.assign(short_name, strnlen(short_name, 13));
    entry.name = entry.short_name;
    if (type == 2 && got >= 58) {
        unsigned variable = le16(bytes + 51);
        unsigned name_size = bytes[56];
        unsigned folder_size = bytes[57];
        if (variable >= 2 + name_size + folder_size && 58 + name_size + folder_size <= got) {
            const char* long_name = reinterpret_cast<const char*>(bytes + 58);
            const char* folder = long_name + name_size;
            std::string name(long_name, strnlen(long_name, name_size));
            std::string path(folder, strnlen(folder, folder_size));
            if (name.empty()) name = entry.short_name;
            if (!path.empty() && path.back() != '/') path += '/';
            entry.name = path + name;
        }
    }
    if (entry.next <= at || entry.next > size || entry.data_at + int64_t(entry.packed) > size) return Got::damaged;
    return Got::entry;
}

bool detects(int, int64_t, const unsigned char* head, size_t size)
{
    return size >= 34 && memcmp(head, "ZOO ", 4) == 0 && le32(head + 20) == ZOO_TAG;
}

template <typename Each>
bool each_entry(ArchiveTree* tree, int fd, int64_t size, Each each)
{
    unsigned char head[28];
    if (host_read_at(fd, head, sizeof head, 0) != sizeof head) return false;
    int64_t at = le32(head + 24);
    ZooEntry entry;
    for (uint32_t member = 0; member < ENTRY_LIMIT;) {
        Got got = read_entry(fd, size, at, entry);
        if (got == Got::end) return true;
        if (got == Got::damaged) {
            if (tree == nullptr) return true;
            if (member == 0) return false;
            damage(*tree, "the ZOO archive can't be read to its end: an entry is damaged");
            return true;
        }
        at = entry.next;
        // A deleted entry stays in the file, but is no member to unpack.
        if (entry.deleted) continue;
        if (!each(entry, member++)) return true;
    }
    if (tree != nullptr) damage(*tree, "the ZOO archive's entries never end");
    return true;
}

bool read_tree(ArchiveTree& tree)
{
    bool listed = each_entry(&tree, tree.fd, tree.size, [&tree](const ZooEntry& entry, uint32_t member) {
        uint32_t node;
        if (!member_listing.list(tree, entry.name, Kind::file, member, node)) return false;
        if (node != NO_NODE && node != 0 && last_part(entry.name) != entry.short_name)
            add_other_name(tree, &tree.nodes[node].first_other, entry.short_name);
        return member_listing.look_into(tree, node, member, data_of(tree.fd, entry));
    });
    if (!listed) run.failure = "the ZOO archive can't be read: its first entry is damaged";
    return listed;
}

std::unique_ptr<OpenMember> open_member(int fd, int64_t size, uint32_t wanted, bool& damaged)
{
    return open_walked_member(
        wanted, damaged, [fd, size](const auto& each) { each_entry(nullptr, fd, size, each); },
        [fd](const ZooEntry& entry) { return open_unpacked(data_of(fd, entry), "ZOO", entry.method); });
}

}  // namespace

extern const FormatReader ZOO_READER = {"ZOO", detects, read_tree, open_member, 0};
