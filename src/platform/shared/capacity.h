// Capacities on Linux and Windows: any tree Linux holds under a normal
// scan root, and any path a Windows long path of 32,767 UTF-16 units gives
// below one.
#pragma once

enum {
    PATH_SIZE = 4100,          // a level path of 4,095 characters and its "\*.*"
    LONG_PATH_SIZE = 4140,     // a path and an appended name
    LEVEL_COUNT = 1026,        // records 1 to 1,025: the scan root and 1,024 levels below
    NAME_COUNT = 131072,
    NAME_SIZE = 4100,          // a list word and its terminator
    // Untouched parts of the table cost no memory: it grows with the list.
    NAME_TEXT_SIZE = 16 << 20,
    NAME_FILTER_BITS = 1 << 20,  // a quick "not listed" for most names
    LONGEST_BASE_NAME = 255,   // a host name's longest base
    HOST_NAME_SIZE = 256,
    STREAM_BUFFER_SIZE = 4096,
};
