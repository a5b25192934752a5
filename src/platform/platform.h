// The one interface between the scanner and the machine it runs on.
// Every back end implements all of it; the scanner calls nothing else.
#pragma once

#include "capacity.h"

// Attribute bits of a directory entry.
enum : unsigned char {
    ATTRIB_READ_ONLY = 0x01,
    ATTRIB_HIDDEN = 0x02,
    ATTRIB_SYSTEM = 0x04,
    ATTRIB_LABEL = 0x08,
    ATTRIB_DIRECTORY = 0x10,
    ATTRIB_ARCHIVE = 0x20,
};

// The search record, laid out as MS-DOS fills its disk transfer area.
struct search_record {
    char search_state[21];  // the back end's own, never touched by the scanner
    unsigned char search_attrib;
    unsigned short search_time;
    unsigned short search_date;
    int search_size;
    char search_name[13];  // 8.3 name and its terminator
} __attribute__((packed));

static_assert(sizeof(struct search_record) == 43, "the search record must match MS-DOS's");

// "\" and "/" both separate the parts of a path, on every host.
inline int is_path_separator(char c) { return c == '\\' || c == '/'; }

// Whether the record's entry is a folder, "." and ".." included.
inline int is_folder(const struct search_record* record) { return (record->search_attrib & ATTRIB_DIRECTORY) != 0; }

// What a search call returns: an entry, no (more) entries, a folder that
// can't be searched at all, or the run stopped at the keyboard (Ctrl-Break,
// Ctrl-C), after which no search goes on and the walk ends.
enum { SEARCH_FOUND = 0, SEARCH_NONE = -1, SEARCH_FAILED = -2, SEARCH_STOPPED = -3 };

// Directory search. `pattern` is a directory path followed by "\*.*";
// `attrib` adds hidden, system or directory entries to ordinary files.
int search_first(const char* pattern, struct search_record* record, int attrib);
int search_next(struct search_record* record);
// The same as `count` calls of search_next, stopping at the first miss.
int search_skip(struct search_record* record, int count);
// The name the host gives the entry in the record; its 8.3 name where the
// host has no other.
const char* search_host_name(const struct search_record* record);

// Whether the file in the record is also a folder to search, such as an
// archive this host reads (or one it knows it can't read, whose search then
// fails and says why): 1 or 0. Asked for each file the walk shows.
int search_opens_as_folder(const struct search_record* record);
// The names of members read for the entry in the record that no entry of
// its own shows, such as a file a later member of the same path shadows;
// `index` counts from 0, and 0 is returned past the last. A find is
// reported under the entry's name, or under the 8.3 name `report_as` is
// set to, for a name that stands at no entry (given with ".").
const char* search_other_name(const struct search_record* record, int index, const char** report_as);

// The path of `name` in the folder of the record's search, from the scan
// root as given, each part spelt as the host (or an archive) spells it,
// in printable ASCII; 0 where the host has no other spelling than the
// folder's path and the 8.3 name.
const char* search_host_path(const struct search_record* record, const char* name);

// Why a part of the tree could not be read whole, once its searches are
// over, such as an archive damaged part-way: each call gives the next
// reason and sets `path` to what it concerns; 0 when none is left.
const char* tree_read_failure(const char** path);
// The same for what leaves the scan whole but a person should know, such
// as an encrypted member or a description that can't be copied.
const char* tree_read_warning(const char** path);

// Declares a path given on the command line: its own parts are taken as
// the host spells them; names the program appends resolve below it.
void anchor_path(const char* path);

// Files by handle; a handle is 0 or more, -1 reports a failure.
int file_open_list(const char* path);    // a list file: anything but a directory
// A file of the scanned tree, regular files only, in the folder of a search
// begun this run or in a folder given on the command line: the back end
// opens it through what that search read, never by a fresh path lookup.
int file_open_upload(const char* path);
int file_create(const char* path);       // creates or empties, for writing
int file_read(int handle, unsigned char* buffer, int size);  // bytes read, 0 at the end
int file_write(int handle, const unsigned char* buffer, int size);  // bytes written
int file_seek_end(int handle);           // the new position, the file's length
int file_close(int handle);
int file_remove(const char* path);
// A run the host ends where it stands (at one of its bounds) removes the
// file at `path` then, the report, when nothing was written to it.
void file_remove_if_run_ends_empty(const char* path);
// Whether two paths name the same file, however spelled: 1 or 0.
int same_file(const char* first, const char* second);
// Whether folder `inner` is folder `outer` or lies anywhere below it.
int folder_within(const char* inner, const char* outer);

// A path of the program's, or a separator, as a person at this host
// writes it, for the lines on standard error. The text returned lasts
// until the fourth call after.
const char* path_as_shown(const char* path);

// What went wrong in the last call that failed, as a short text.
const char* failure_reason();

// Console: standard output and standard error; "\n" ends a line the
// platform's way, every other byte goes out as it is.
void console_write(const char* text);
void console_error(const char* text);
int console_error_is_terminal();
// Whether standard output is a terminal, where a progress line is
// rewritten in place; anywhere else each is a line of its own.
int console_output_is_terminal();

// What sets this host's command line, help and text files apart.
struct host_traits {
    unsigned char takes_switches;       // "/?", "/Q" and "/F:FILE" beside the options
    unsigned char reads_root_archives;  // ROOT may be an archive file, read in place
    unsigned char lines_end_in_cr_lf;   // in the text files the host's own tools read
};
const struct host_traits* this_host();

// 1 when the keyboard broke into the run (Ctrl-C, Ctrl-Break): such a run
// is never a complete scan, whatever it found.
int run_interrupted();
