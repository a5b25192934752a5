// The cause of the last failed call, for the reasons the program tells.
#pragma once

// Remembers `error` (an errno value) and returns `result`.
int fail_with(int error, int result);
