// The name table: the suspect names of the list file, looked up by name.
#pragma once

#include "platform/platform.h"

struct name_table {
    char names[NAME_COUNT][NAME_SIZE];
    short by_name[NAME_COUNT];  // record numbers in the order of their names
    int last;                   // the last record that takes part in matching
};

enum list_outcome {
    LIST_LOADED,
    LIST_NOT_OPENED,   // nothing was read
    LIST_NOT_READ_WHOLE,  // a read failed: the names before it are loaded
};

// Prints the "Open" line, then opens the list at `path`, loads its words
// into `table` with a "Loading" line each and closes it.
enum list_outcome load_name_list(const char* path, struct name_table* table);
// How many records equal `name`, ignoring the case of a to z.
int count_listed(const struct name_table* table, const char* name);
