// Host folders on Linux read into listings.
#pragma once

#include <functional>
#include <string>

#include "listing.h"

// Reads the folder freshly opened as `fd`, which the listing takes over;
// nullptr when it can't be read.
ListingPtr read_listing(int fd, const std::string& key);

// The room a folder is read in at a time.
constexpr size_t HOST_ENTRIES_BLOCK = 32768;
// Gives `take` each entry of the folder open as `fd` but "." and "..",
// with its host name and the type the kernel gives (DT_...), read in
// large pieces into `buffer` (HOST_ENTRIES_BLOCK bytes, aligned for a
// dirent64); false when the folder can't be read or `take` says false.
bool each_host_entry(int fd, char* buffer, const std::function<bool(const char*, unsigned char)>& take);

// Opens the subfolder that `part` names, never through a link; -1 if none.
int open_child(const Listing& parent, const std::string& part);
