// The failures the Win32 calls leave in GetLastError().
#pragma once

#include "failure.h"

// Remembers GetLastError() and returns `result`.
int fail_with_last(int result);
