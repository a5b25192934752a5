// The one interface between the scanner and the machine it runs on.
// Every back end implements all of it; the scanner calls nothing else.
#pragma once

#include "capacity.h"

// Attribute bits of a directory entry.
enum : unsigned char {
    FA_RDONLY = 0x01,
    FA_HIDDEN = 0x02,
    FA_SYSTEM = 0x04,
    FA_LABEL = 0x08,
    FA_DIREC = 0x10,
    FA_ARCH = 0x20,
};

// The search record, laid out as MS-DOS fills its disk transfer area.
struct ffblk {
    char ff_reserved[21];  // the back end's search state
    unsigned char ff_attrib;
    unsigned short ff_ftime;
    unsigned short ff_fdate;
    int ff_fsize;
    char ff_name[13];  // 8.3 name and its terminator
} __attribute__((packed));

static_assert(sizeof(struct ffblk) == 43, "ffblk must match the MS-DOS search record");

// Directory search. `pattern` is a directory path followed by "\*.*".
// Each returns 0 with an entry in the record, or -1 when there is none.
int findfirst(const char* pattern, struct ffblk* ffblk, int attrib);
int findnext(struct ffblk* ffblk);
// The same as `count` calls of findnext, stopping at the first -1.
int findskip(struct ffblk* ffblk, int count);

// Declares a path given on the command line: its own parts are taken as
// the host spells them; names the program appends resolve below it.
void anchor_path(const char* path);

// Files by handle; a handle is 0 or more, -1 reports a failure.
int file_open_list(const char* path);    // a list file: anything but a directory
int file_open_upload(const char* path);  // a file of the scanned tree: regular files only
int file_create(const char* path);       // creates or empties, for writing
int file_read(int handle, unsigned char* buffer, int size);  // bytes read, 0 at the end
int file_write(int handle, const unsigned char* buffer, int size);  // bytes written
int file_seek_end(int handle);           // the new position, the file's length
int file_close(int handle);
int file_remove(const char* path);

// Console: standard output and standard error; "\n" ends a line the
// platform's way, every other byte goes out as it is.
void console_write(const char* text);
void console_error(const char* text);
