// One host folder as the scanner sees it: its entries with their short
// names, in the search order, and the lookup of a name in it.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

struct Entry {
    std::string host;
    std::string name;  // the short name
    unsigned char attrib;
};

// One directory as it was read. Restarting a search replays this copy,
// so the walk's counts hold even when the directory changes meanwhile.
struct Listing {
    std::string key;  // the directory's path as the program spells it
    int fd = -1;
    unsigned serial = 0;
    std::vector<Entry> entries;   // by host name, after "." and ".."
    std::vector<unsigned> order;  // search order: ".", "..", subdirectories, the rest
    std::vector<unsigned> by_name;  // sorted by short name
    Listing() = default;
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    ~Listing()
    {
        if (fd >= 0) close(fd);
    }
};

using ListingPtr = std::unique_ptr<Listing>;

// Reads the folder open as `fd`, which the listing takes over; nullptr
// when it can't be read.
ListingPtr read_listing(int fd, const std::string& key);

// A part names the host entry spelled exactly so, else the entry whose
// short name it is; never "." or "..".
const Entry* lookup(const Listing& listing, const std::string& part);

// Opens the subfolder that `part` names, never through a link; -1 if none.
int open_child(const Listing& parent, const std::string& part);
