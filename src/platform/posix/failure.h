// The cause of the last failed call, for the reasons the program tells.
#pragma once

#include <string>

// Remembers `error` (an errno value) and returns `result`.
int fail_with(int error, int result);
// Remembers a cause that no errno value names, such as an archive's.
int fail_because(const std::string& reason, int result);
// `text` as the lines on standard error hold it: a byte outside printable
// ASCII is "?", as a name from the upload can hold any.
std::string printable(std::string text);
