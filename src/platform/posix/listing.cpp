// One host folder as the scanner sees it: its entries with their short
// names, in the search order, and the lookup of a name in it.
#include "listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "../../ascii.h"
#include "../platform.h"
#include "shortname.h"

namespace {

// The type readdir reports saves a stat call for each entry. Some file systems report DT_UNKNOWN,
// and only then is the entry looked at, without following a link. If that look fails, the entry
// counts as an ordinary one, so open_child will refuse it.
unsigned char attrib_of(int directory_fd, const char* name, unsigned char type)
{
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(directory_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return ATTRIB_DIRECTORY;
        return ATTRIB_ARCHIVE;
    }
    // Links, pipes, sockets and devices are ordinary entries, never entered.
    return type == DT_DIR ? ATTRIB_DIRECTORY : ATTRIB_ARCHIVE;
}

}  // namespace

ListingPtr read_listing(int fd, const std::string& key)
{
    ListingPtr listing(new Listing);
    // From here the listing's destructor closes `fd`, on the failing returns too.
    listing->fd = fd;
    listing->key = key;
    static unsigned last_serial = 0;
    // Serials start at 1 and are not reset, so a search record left from a dropped listing doesn't
    // match a newer one at the same level.
    listing->serial = ++last_serial;
    // closedir closes the descriptor it reads from; the copy keeps `fd` open for later openat
    // calls.
    int reading = dup(fd);
    DIR* dir = reading < 0 ? nullptr : fdopendir(reading);
    if (dir == nullptr) {
        if (reading >= 0) close(reading);
        return nullptr;
    }
    // The copy shares its offset with `fd`, which may have been read before.
    rewinddir(dir);
    std::vector<Entry>& entries = listing->entries;
    entries.push_back({".", ".", ATTRIB_DIRECTORY});
    entries.push_back({"..", "..", ATTRIB_DIRECTORY});
    // readdir returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        entries.push_back({entry->d_name, std::string(), attrib_of(fd, entry->d_name, entry->d_type)});
    }
    bool failed = errno != 0;
    closedir(dir);
    if (failed) return nullptr;

    // find_host's binary search relies on this order, which skips the two dot entries.
    std::sort(entries.begin() + 2, entries.end(), [](const Entry& a, const Entry& b) { return a.host < b.host; });
    // The views point into the entries' own strings, so `entries` must not grow or be reordered
    // until short_names returns.
    std::vector<std::string_view> hosts;
    hosts.reserve(entries.size() - 2);
    for (size_t i = 2; i < entries.size(); i++) hosts.push_back(entries[i].host);
    std::vector<std::string> names = short_names(hosts);
    for (size_t i = 2; i < entries.size(); i++) entries[i].name = std::move(names[i - 2]);

    std::vector<unsigned>& by_name = listing->by_name;
    by_name.reserve(entries.size() - 2);
    for (unsigned i = 2; i < entries.size(); i++) by_name.push_back(i);
    std::sort(by_name.begin(), by_name.end(), [&](unsigned a, unsigned b) { return entries[a].name < entries[b].name; });
    // With short names A, B, C at indexes 2, 3, 4 and only B a directory, by_name is 2, 3, 4 and
    // order becomes 0, 1, 3, 2, 4.
    std::vector<unsigned>& order = listing->order;
    order.reserve(entries.size());
    order.push_back(0);
    order.push_back(1);
    for (unsigned i : by_name) {
        if (entries[i].attrib == ATTRIB_DIRECTORY) order.push_back(i);
    }
    for (unsigned i : by_name) {
        if (entries[i].attrib != ATTRIB_DIRECTORY) order.push_back(i);
    }
    return listing;
}

namespace {

const Entry* find_host(const Listing& listing, const std::string& wanted)
{
    auto begin = listing.entries.begin() + 2;
    auto at = std::lower_bound(begin, listing.entries.end(), wanted,
                               [](const Entry& e, const std::string& w) { return e.host < w; });
    return at == listing.entries.end() || at->host != wanted ? nullptr : &*at;
}

const Entry* find_name(const Listing& listing, const std::string& wanted)
{
    const std::vector<Entry>& entries = listing.entries;
    auto at = std::lower_bound(listing.by_name.begin(), listing.by_name.end(), wanted,
                               [&](unsigned i, const std::string& w) { return entries[i].name < w; });
    return at == listing.by_name.end() || entries[*at].name != wanted ? nullptr : &entries[*at];
}

}  // namespace

// The exact host spelling is tried first, case and all, so it wins over another entry's equal
// short name. Only the short-name search folds case.
const Entry* lookup(const Listing& listing, const std::string& part)
{
    if (part == "." || part == "..") return nullptr;
    if (const Entry* exact = find_host(listing, part)) return exact;
    std::string folded = part;
    for (char& c : folded) c = char(ascii_upper((unsigned char)c));
    return find_name(listing, folded);
}

int open_child(const Listing& parent, const std::string& part)
{
    const Entry* entry = lookup(parent, part);
    if (entry == nullptr || entry->attrib != ATTRIB_DIRECTORY) return -1;
    // O_NOFOLLOW makes the open fail if the entry was replaced by a link after the listing was
    // read.
    return openat(parent.fd, entry->host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}
