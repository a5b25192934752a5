// The tables of a program in one 64 KiB segment: the limits of MS-DOS,
// also used by the in-memory platform of the tests.
#pragma once

enum {
    PATH_SIZE = 80,       // 79 characters and the terminator
    LONG_PATH_SIZE = 120,
    LEVEL_COUNT = 60,     // records 1 to 59: the scan root and 58 levels below
    NAME_COUNT = 400,
    NAME_SIZE = 80,       // a list word of 79 characters and its terminator
    NAME_TEXT_SIZE = NAME_COUNT * NAME_SIZE,
    NAME_FILTER_BITS = 4096,  // a quick "not listed" for most names
    LONGEST_BASE_NAME = 8,  // what an 8.3 name holds before its extension
    HOST_NAME_SIZE = 13,    // the host's name of an entry is its 8.3 name
};
