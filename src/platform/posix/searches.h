// The searches under way: one folder listing per level of the walk.
#pragma once

#include <cstdint>
#include <string>

#include "listing.h"

// The listing of the search under way in folder `directory`, or nullptr.
const Listing* listing_of_search(const std::string& directory);

// Opens the regular file `name` of the folder open as `folder` to be read
// by position, never through a link, a pipe or a device, and gives its
// size; -1 with the failure remembered.
int open_regular_file(int folder, const std::string& name, int64_t* size);
