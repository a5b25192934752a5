// One host folder as the scanner sees it: its entries with their short
// names, in the search order, and the lookup of a name in it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <type_traits>

#include "record_store.h"
#include "shortname.h"

struct Entry {
    uint32_t host;  // where the host name starts in the listing's name block
    char name[SHORT_NAME_SIZE];
    unsigned char attrib;
    unsigned char waits_for_number;  // the short-name rule has yet to number it: 1 or 0
};

struct ArchiveTree;

// One directory as it was read. Restarting a search replays this copy,
// so the walk's counts hold even when the directory changes meanwhile.
struct Listing {
    std::string key;  // the directory's path as the program spells it
    int fd = -1;
    int archive_folder = -1;  // the folder of the archive tree it shows, or -1
    std::shared_ptr<ArchiveTree> archive;  // that tree, kept while a listing shows it
    unsigned serial = 0;
    Records<char> hosts;      // the host names, each ending in a zero byte
    Records<Entry> entries;   // ".", "..", then the rest by host name
    // By short name, leaving out entries without one; left empty when the
    // entries are in that order themselves.
    Records<uint32_t> by_name;
    bool entries_by_name = false;
    // The search order: ".", "..", the subdirectories, then the rest, each
    // by short name. Kept only for a folder with subdirectories; without,
    // it is ".", ".." and the order by short name.
    Records<uint32_t> order;
    uint32_t shown = 0;  // how many entries the search order has
    Listing() = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing()
    {
        if (fd >= 0) close(fd);
    }
    const char* host_of(const Entry& entry) const { return hosts.data() + entry.host; }
    // The entry at `position` of the search order, below `shown`.
    const Entry& shown_at(uint32_t position) const
    {
        if (order.size() != 0) return entries[order[position]];
        if (position < 2 || entries_by_name) return entries[position];
        return entries[by_name[position - 2]];
    }
};

using ListingPtr = std::unique_ptr<Listing>;

// Takes a folder's entries one at a time, each under its host name.
class EntrySink {
public:
    // False when there is no memory for it.
    virtual bool add(const char* host, unsigned char attrib) = 0;

protected:
    ~EntrySink() = default;
};

// The one place a folder's DOS view is made, for host folders and the
// folders of an archive alike: `read` gives the sink the entries in any
// order, without "." and ".."; they get their short names, the search
// order and the lookup. nullptr when `read` fails or memory runs out.
ListingPtr arrange_listing(int fd, const std::string& key, const std::function<bool(EntrySink&)>& read);

// A part names the host entry spelled exactly so, else the entry whose
// short name it is; never "." or "..".
const Entry* lookup(const Listing& listing, const std::string& part);

struct search_record;

// What a search record's state bytes carry: the serial of the listing it
// searches, its level among the searches under way, and the position in
// the listing's search order.
struct SearchState {
    unsigned serial;
    unsigned level;
    unsigned position;
};

// Fills the record with the entry at `position` of `listing`, the search
// at `level`.
void fill_search_record(struct search_record* record, const Listing& listing, unsigned level, unsigned position);

// The parts of a walk's path below its first folder, each as the host
// spells it: `levels` are the listings of the folders from the first on,
// each keyed by its path; a part names the entry it stands for in the
// level above, by its 8.3 name or its host name, and is that entry's
// host name.
std::vector<std::string> host_spelled_parts(const std::vector<const Listing*>& levels);
