// The cause of the last failed call, for the reasons the program tells.
#pragma once

#include <string>

#include "host_text.h"

// Remembers `error` (an errno value) and returns `result`.
int fail_with(int error, int result);
// Remembers a cause that no errno value names, such as an archive's.
int fail_because(const std::string& reason, int result);
