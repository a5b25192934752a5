// Host folders on Linux read into listings.
#pragma once

#include <string>

#include "listing.h"

// Reads the folder freshly opened as `fd`, which the listing takes over;
// nullptr when it can't be read.
ListingPtr read_listing(int fd, const std::string& key);

// Opens the subfolder that `part` names, never through a link; -1 if none.
int open_child(const Listing& parent, const std::string& part);
