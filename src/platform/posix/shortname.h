// Short 8.3 names for the entries of one host directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// `names` in ascending byte order; returns each one's short name, unique
// within the directory, upper case, at most 12 characters.
std::vector<std::string> short_names(const std::vector<std::string_view>& names);

// The name in upper case (a to z only) when that is a legal 8.3 name, else "".
std::string legal_short_name(std::string_view name);
