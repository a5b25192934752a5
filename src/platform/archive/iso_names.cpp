// An ISO 9660 image's own directories, walked record by record.
#include "iso_names.h"

#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "archive_host.h"

namespace {

// Gathers the names of an ISO 9660 image's files and folders by walking the primary directory tree
// and then the Joliet one, if there is one. Records of both trees are keyed by extent, so the
// names of one file meet in one entry of Walk::names, which is handed out only after both walks.
// Only the primary walk counts files. Damage ends the directory it is found in, and the first
// reason is returned along with the names gathered.
constexpr int64_t SECTOR = 2048;
// Directories nest 8 levels in ISO 9660 and deeper with Rock Ridge; a
// walk deeper than this, or through more directory bytes, is a loop.
constexpr int DEPTH_LIMIT = 64;
// 256 MiB over both trees together, as walked_ is not reset between them.
constexpr uint64_t DIRECTORY_BYTES_LIMIT = 256u << 20;
// Continuation areas one record may chain.
constexpr int CONTINUATIONS_LIMIT = 16;

// ISO 9660 stores its 32-bit numbers in both byte orders, little-endian first, so reading the
// first half is enough. Each byte is widened before its shift, which keeps a top byte of 0x80 or
// more out of the sign bit of an int.
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool read_exactly(int fd, int64_t at, unsigned char* buffer, size_t size)
{
    return host_read_at(fd, buffer, size, at) == (long long)size;
}

// A name as ISO 9660 stores it, without its version (";1") and a bare dot.
std::string iso_name(const unsigned char* name, size_t size)
{
    std::string text(reinterpret_cast<const char*>(name), size);
    // The version goes first, as only then is the bare dot last: "README.;1" becomes "README." and
    // then "README".
    size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) text.resize(semicolon);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// A Joliet name: UCS-2, big-endian, as UTF-8.
std::string joliet_name(const unsigned char* name, size_t size)
{
    std::string text;
    // Two bytes make one character, and an odd last byte is ignored. For example 0x00E9 is below
    // 0x800 and becomes C3 A9.
    for (size_t i = 0; i + 1 < size; i += 2) {
        unsigned c = unsigned(name[i]) << 8 | name[i + 1];
        if (c < 0x80) {
            text += char(c);
        } else if (c < 0x800) {
            text += char(0xC0 | c >> 6);
            text += char(0x80 | (c & 0x3F));
        } else {
            text += char(0xE0 | c >> 12);
            text += char(0x80 | ((c >> 6) & 0x3F));
            text += char(0x80 | (c & 0x3F));
        }
    }
    size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) text.resize(semicolon);
    return text;
}

class Walk {
public:
    Walk(int fd, int64_t size, size_t name_limit) : fd_(fd), size_(size), name_limit_(name_limit) {}

    // The names of one file or folder: the records of both trees that
    // point at its extent.
    struct Names {
        std::vector<std::string> paths;
        bool folder = false;
    };
    std::map<uint64_t, Names> names;

    // Walks the tree whose root record is `root`; `joliet` for Joliet names.
    void tree(const unsigned char* root, bool joliet, bool count)
    {
        joliet_ = joliet;
        count_ = count;
        // Loops are looked for within one tree, so the second walk starts with no directory
        // visited; names, the name limit and the byte count carry over.
        visited_.clear();
        directory(le32(root + 2), le32(root + 10), "", "", 0);
    }

    IsoDirectories result;

private:
    void directory(uint32_t extent, uint32_t length, const std::string& path, const std::string& rock_path, int depth)
    {
        // The root has depth 0, so depth 64 is still read. A directory reached twice counts as a
        // loop even when two different parents point at it.
        if (depth > DEPTH_LIMIT || !visited_.insert(extent).second) {
            if (result.damage.empty()) result.damage = "the image's directories loop";
            return;
        }
        walked_ += length;
        // Checked before the allocation below, since `length` is whatever the image claims. The
        // product needs 64 bits: extent 0x200000 already lies at 4 GiB.
        if (walked_ > DIRECTORY_BYTES_LIMIT || int64_t(extent) * SECTOR + length > size_) {
            if (result.damage.empty()) result.damage = "a directory of the image lies outside it";
            return;
        }
        std::vector<unsigned char> bytes(length);
        if (!read_exactly(fd_, int64_t(extent) * SECTOR, bytes.data(), bytes.size())) {
            if (result.damage.empty()) result.damage = "a directory of the image can't be read";
            return;
        }
        // Each entry holds a folder's extent and length, then its plain path and its Rock Ridge
        // path. They are walked after the last record of this directory.
        std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::pair<std::string, std::string>>> folders;
        for (size_t at = 0; at < bytes.size();) {
            size_t record = bytes[at];
            if (record == 0) {  // records never cross a sector: the rest of this one is padding
                // From 2000 this goes to 2048, and from 2048 to 4096, so a zero byte at a sector's
                // start still moves the walk on.
                at = (at / SECTOR + 1) * SECTOR;
                continue;
            }
            // 33 fixed bytes and a name of at least one make 34 the shortest record.
            if (record < 34 || at + record > bytes.size()) {
                if (result.damage.empty()) result.damage = "a directory record of the image is cut short";
                return;
            }
            const unsigned char* r = bytes.data() + at;
            at += record;
            size_t name_size = r[32];
            // `at` is already past this record, so skipping it can't stall the loop.
            if (33 + name_size > record) continue;
            if (name_size == 1 && (r[33] == 0 || r[33] == 1)) continue;  // "." and ".."
            bool folder = (r[25] & 2) != 0;
            std::string name = joliet_ ? joliet_name(r + 33, name_size) : iso_name(r + 33, name_size);
            // A pad byte follows a name of even length, so the system use area starts at an even
            // offset: at 42 for 8 bytes of name, at 40 for 7.
            size_t use_at = 33 + name_size + (name_size % 2 == 0 ? 1 : 0);
            std::string rock = joliet_ ? std::string() : rock_ridge_name(r + use_at, use_at < record ? record - use_at : 0);
            std::string own = path.empty() ? name : path + "/" + name;
            std::string rock_own = rock.empty() ? name : rock;
            rock_own = rock_path.empty() ? rock_own : rock_path + "/" + rock_own;
            // Empty files may share one extent: each stands alone.
            uint64_t extent = le32(r + 10) == 0 && !folder ? (uint64_t(1) << 32) + alone_++ : le32(r + 2);
            // An empty file's key starts at 2^32, above any 32-bit extent, so it can't fall
            // together with a real one.
            give(extent, own, folder);
            if (rock_own != own) give(extent, rock_own, folder);
            if (folder) {
                folders.push_back({{le32(r + 2), le32(r + 10)}, {own, rock_own}});
            } else if (count_ && (r[25] & 0x80) == 0) {
                // Every record of a multi-extent file but its last has flag 0x80, so counting the
                // records without it counts the file once.
                result.files++;
            }
        }
        for (const auto& inner : folders)
            directory(inner.first.first, inner.first.second, inner.second.first, inner.second.second, depth + 1);
    }

    // The Rock Ridge name in a record's system use area, following its
    // continuation areas.
    std::string rock_ridge_name(const unsigned char* use, size_t size)
    {
        std::string name;
        std::vector<unsigned char> continued;
        // The first pass reads the record's own area, which leaves 16 passes for continuation
        // areas.
        for (int hops = 0; hops <= CONTINUATIONS_LIMIT; hops++) {
            uint32_t next_block = 0, next_offset = 0, next_length = 0;
            for (size_t at = 0; at + 4 <= size;) {
                size_t length = use[at + 2];
                if (length < 4 || at + length > size) break;
                const unsigned char* entry = use + at;
                // Flags 2 and 4 mark the names "." and "..", which carry no text. A long name is
                // split over several NM entries, so the pieces are appended, also across
                // continuation areas.
                if (entry[0] == 'N' && entry[1] == 'M' && length >= 5 && (entry[4] & 6) == 0)
                    name.append(reinterpret_cast<const char*>(entry + 5), length - 5);
                if (entry[0] == 'C' && entry[1] == 'E' && length >= 28) {
                    next_block = le32(entry + 4);
                    next_offset = le32(entry + 12);
                    next_length = le32(entry + 20);
                }
                // ST ends this area only; a CE entry seen before it is still followed.
                if (entry[0] == 'S' && entry[1] == 'T') break;
                at += length;
            }
            int64_t from = int64_t(next_block) * SECTOR + next_offset;
            // The three values are zeroed on each pass, so a length of 0 means that no CE entry
            // was found and the name is complete.
            if (next_length == 0 || next_length > SECTOR || from + next_length > size_) break;
            continued.assign(next_length, 0);
            if (!read_exactly(fd_, from, continued.data(), continued.size())) break;
            use = continued.data();
            size = continued.size();
        }
        return name;
    }

    void give(uint64_t extent, const std::string& path, bool folder)
    {
        // Names past the limit are dropped, but the walk goes on and the file count stays whole.
        if (given_ >= name_limit_) return;
        given_++;
        Names& file = names[extent];
        file.paths.push_back(path);
        file.folder = folder;
    }

    int fd_;
    int64_t size_;
    size_t name_limit_;
    uint64_t alone_ = 0;
    bool joliet_ = false;
    bool count_ = false;
    std::set<uint32_t> visited_;
    uint64_t walked_ = 0;
    size_t given_ = 0;
};

}  // namespace

IsoDirectories read_iso_directories(int fd, int64_t size, size_t name_limit,
                                    const std::function<void(const std::vector<std::string>& paths, bool folder)>& each)
{
    Walk walk(fd, size, name_limit);
    unsigned char descriptor[SECTOR];
    unsigned char primary[34], joliet[34];
    bool has_primary = false, has_joliet = false;
    // Volume descriptors start at sector 16, byte 32768; the search ends at the terminator (type
    // 255), at a sector without the mark or after 64 sectors.
    for (int64_t sector = 16; sector < 16 + 64; sector++) {
        if (!read_exactly(fd, sector * SECTOR, descriptor, sizeof descriptor) || memcmp(descriptor + 1, "CD001", 5) != 0)
            break;
        if (descriptor[0] == 255) break;
        if (descriptor[0] == 1 && !has_primary) {
            // The root directory's record is 34 bytes at offset 156 of the descriptor.
            memcpy(primary, descriptor + 156, sizeof primary);
            has_primary = true;
        }
        // These escape sequences are the three levels of Joliet; another supplementary descriptor
        // is passed over.
        bool ucs2 = descriptor[88] == '%' && descriptor[89] == '/' &&
                    (descriptor[90] == '@' || descriptor[90] == 'C' || descriptor[90] == 'E');
        if (descriptor[0] == 2 && ucs2 && !has_joliet) {
            memcpy(joliet, descriptor + 156, sizeof joliet);
            has_joliet = true;
        }
    }
    if (!has_primary) {
        walk.result.damage = "the image has no primary volume descriptor";
        return walk.result;
    }
    // The primary tree goes first, so its paths stand before the Joliet ones in each entry.
    walk.tree(primary, false, true);
    if (has_joliet) walk.tree(joliet, true, false);
    for (const auto& file : walk.names) each(file.second.paths, file.second.folder);
    return walk.result;
}
