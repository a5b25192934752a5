// The cause of the last failed call, for the reasons the program tells.
#pragma once

#include <string>

#include "host_text.h"

// Removes the file file_remove_if_run_ends_empty() named when it is still
// empty; safe in a signal handler.
void remove_file_left_empty();

// Remembers `error` (an errno value) and returns `result`.
int fail_with(int error, int result);
// Remembers a cause that no errno value names, such as an archive's.
int fail_because(const std::string& reason, int result);
