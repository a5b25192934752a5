// Short 8.3 names for the entries of one host directory.
#pragma once

#include <cstddef>

enum { SHORT_NAME_SIZE = 13 };  // twelve characters and the terminator

// Starts an entry's short name from its host name of `size` bytes: a legal
// 8.3 name is its own short name; any other gets, for now, the alias it
// is numbered from, and true is returned: it waits for its number. Short
// names are always padded with zero bytes to SHORT_NAME_SIZE.
bool start_short_name(const char* host, size_t size, char name[SHORT_NAME_SIZE]);

// The entries of one directory as the rule reads them, in ascending byte
// order of their host names, each short name started.
class ShortNameFolder {
public:
    virtual size_t count() const = 0;
    virtual const char* host(size_t index) const = 0;
    virtual char* short_name(size_t index) = 0;  // SHORT_NAME_SIZE bytes
    virtual bool waits_for_number(size_t index) const = 0;

protected:
    ~ShortNameFolder() = default;
};

// Gives every entry its short name: unique within the directory, upper
// case, printable ASCII. Only a directory that has used up all 9,999,999
// numbers of one extension leaves a name empty. True when every name was
// a legal short name already and they came in ascending order: then
// nothing was written and the names are in the order of the host names.
bool give_short_names(ShortNameFolder& folder);

// Writes the name in upper case (a to z only) to `out` when it is a legal
// 8.3 name and returns true; else `out` holds nothing of use.
bool legal_short_name(const char* name, char out[SHORT_NAME_SIZE]);
