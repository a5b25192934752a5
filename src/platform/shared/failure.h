// The cause of the last failed call, for the reasons the program tells.
#pragma once

#include <string>

#include "host_text.h"

// Removes the file file_remove_if_run_ends_empty() named when it is still
// empty; each host's back end has its own, safe where the run is ended
// (a signal handler on Linux, any thread on Windows).
void remove_file_left_empty();

// A host's error code: an errno value on Linux, a Win32 error on Windows.
using HostError = unsigned long;

// Remembers `error` and returns `result`.
int fail_with(HostError error, int result);
// Remembers a cause that no error code names, such as an archive's.
int fail_because(const std::string& reason, int result);

// The host's words for `error`, never 0: each back end has its own.
const char* host_error_text(HostError error);
