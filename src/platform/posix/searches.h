// The searches under way: one folder listing per level of the walk.
#pragma once

#include <string>

#include "listing.h"

// The listing of the search under way in folder `directory`, or nullptr.
const Listing* listing_of_search(const std::string& directory);
