// The in-memory platform has the MS-DOS limits, so they are cheap to
// reach in a test.
#pragma once

#include "../../src/platform/dos/limits.h"

enum { STREAM_BUFFER_SIZE = 16 };  // small, so buffer refills and flushes are exercised
