// The searches under way on a host with folders of its own, Linux and
// Windows alike: one folder a level of the walk, each inside the one
// before. A search pops back to the deepest folder its pattern lies in
// and descends from there part by part. How a folder is read, what is
// kept beside its listing and how a listed file is opened are the
// host's: the hooks below, which each back end writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "listing.h"

// One level of the searches: a folder's listing, and whatever else the
// host keeps of it, in a type of its own derived from this one.
struct SearchLevel {
    ListingPtr listing;
    SearchLevel() = default;
    explicit SearchLevel(ListingPtr read) : listing(std::move(read)) {}
    SearchLevel(const SearchLevel&) = delete;
    SearchLevel& operator=(const SearchLevel&) = delete;
    virtual ~SearchLevel() = default;
};

using SearchLevelPtr = std::unique_ptr<SearchLevel>;

// The level of the search under way in folder `directory`, or nullptr.
const SearchLevel* level_of_search(const std::string& directory);

// The host's hooks.

// The first level of a walk that searches `folder`: the path given on
// the command line that it lies in, a folder or an archive read in
// place, keyed as given; nullptr with the failure remembered.
SearchLevelPtr read_search_root(const std::string& folder);
// The folder or archive `part` of the level `parent`, its path `key`;
// nullptr with the failure remembered.
SearchLevelPtr read_search_child(const SearchLevel& parent, const std::string& part, const std::string& key);
// Called once the program ends, when every level is gone.
void searches_ended();
// Whether `folder`, the folder of a pattern without its last separator,
// is a top folder that keeps it: "", and on Windows a drive, "C:".
bool keeps_its_separator(const std::string& folder);
// `path` with the host-spelled `part` appended, a separator between.
void append_host_part(std::string& path, const char* part);
// Whether the run was stopped at the keyboard: no search goes on.
bool searches_stopped();
// The entry at `position` of `level`'s listing, a file of a host folder,
// opened to be read as an archive, its size in `size`; -1 when it is not
// to be read.
int open_listed_file(const SearchLevel& level, const Entry& entry, uint32_t position, int64_t& size);
