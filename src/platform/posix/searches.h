// The searches under way: one folder listing per level of the walk.
#pragma once

#include <cstdint>
#include <string>

#include "listing.h"

// The listing of the search under way in folder `directory`, or nullptr.
const Listing* listing_of_search(const std::string& directory);

// Looks at the entry `name` of the folder open as `folder` without
// following it, opens it only when it is a regular file, and checks that
// the file opened is the one looked at, so a pipe, a device or a link
// swapped in between is never read; `listed_regular`: the folder's listing
// said so, which stands for the look. Gives its size when `size` is asked
// for (then it stays open for reads by position that never wait). -1 with
// errno, EINVAL for an entry that is no regular file. Safe on any thread.
int open_regular_at(int folder, const char* name, int64_t* size, bool listed_regular = false);
// Opens the regular file `name` of the folder open as `folder` to be read
// by position, never through a link, a pipe or a device, and gives its
// size; -1 with the failure remembered.
int open_regular_file(int folder, const std::string& name, int64_t* size);
