// Capacities on Linux: any tree Linux holds under a normal scan root.
#pragma once

enum {
    PATH_SIZE = 4100,          // a level path of 4,095 characters and its "\*.*"
    LONG_PATH_SIZE = 4140,     // a path and an appended name
    LEVEL_COUNT = 1026,        // records 1 to 1,025: the scan root and 1,024 levels below
    NAME_COUNT = 400,
    NAME_SIZE = 4100,          // a list word and its terminator
    STREAM_BUFFER_SIZE = 4096,
};
