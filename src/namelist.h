// The name table: the suspect names of the list file, looked up by name.
#pragma once

#include "platform/platform.h"

// The one rule of base names: a byte of 0x30 or lower (the period, the
// hyphen, the digit 0, blanks, controls) ends one, and none starts with one.
inline int cuts_base_name(unsigned char c) { return c <= 0x30; }

// The names stand one after the other in `text`, each with its terminator,
// so the table takes as much room as the list's words.
struct name_table {
    char text[NAME_TEXT_SIZE];
    int text_used;
    int starts[NAME_COUNT];   // where each record's name begins in `text`
    int by_name[NAME_COUNT];  // record numbers in the order of their names
    int last;                 // the last record that takes part in matching
    // One bit per hash of a listed name: a name whose bit is clear is not
    // listed, and most names are looked up no further.
    unsigned char filter[NAME_FILTER_BITS / 8];
};

enum list_outcome {
    LIST_LOADED,
    LIST_NOT_OPENED,      // nothing was read
    LIST_NOT_READ_WHOLE,  // a read failed, or the list held more names than the table
};

// Prints the "Open" line, then opens the list at `path`, loads its words
// into `table` with a "Loading" line each and closes it. Failures and
// names that can never match are told on standard error.
enum list_outcome load_name_list(const char* path, struct name_table* table);
// How many records equal `name`, of `size` characters, ignoring the case
// of a to z.
int count_listed(const struct name_table* table, const char* name, int size);
