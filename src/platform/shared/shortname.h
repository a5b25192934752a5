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
// order of their host names, each short name started. The short names
// lie `stride` bytes apart, each with a byte `waits_at` bytes after its
// start that is not 0 while the entry waits for its number: the rule
// reads them for every entry, and the host names only for the few legal
// names that come twice.
class ShortNameFolder {
public:
    ShortNameFolder(char* first_name, size_t stride, size_t waits_at, size_t count)
        : first_name_(first_name), stride_(stride), waits_at_(waits_at), count_(count)
    {
    }
    size_t count() const { return count_; }
    char* short_name(size_t index) { return first_name_ + index * stride_; }
    bool waits_for_number(size_t index) const
    {
        return first_name_[index * stride_ + waits_at_] != 0;
    }
    virtual const char* host(size_t index) const = 0;

protected:
    ~ShortNameFolder() = default;

private:
    char* const first_name_;
    const size_t stride_;
    const size_t waits_at_;
    const size_t count_;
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
