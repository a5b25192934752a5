// The cause of the last failed call, for the reasons the program tells.
#pragma once

#include <string>

// Removes the file file_remove_if_run_ends_empty() named when it is still
// empty; safe from any thread.
void remove_file_left_empty();

#include "host_text.h"

// Remembers `error` (a Win32 error code) and returns `result`.
int fail_with(unsigned long error, int result);
// Remembers GetLastError() and returns `result`.
int fail_with_last(int result);
// Remembers a cause that no error code names.
int fail_because(const std::string& reason, int result);
