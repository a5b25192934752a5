// The in-memory platform has the MS-DOS capacities, so the limits are
// cheap to reach in a test.
#pragma once

enum {
    PATH_SIZE = 80,
    LONG_PATH_SIZE = 120,
    LEVEL_COUNT = 60,
    NAME_COUNT = 400,
    STREAM_BUFFER_SIZE = 16,  // small, so buffer refills and flushes are exercised
};
