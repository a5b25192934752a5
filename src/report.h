// The report in the work folder: one line per listed file found.
#pragma once

#include "path.h"
#include "platform/platform.h"
#include "text_stream.h"

struct report {
    struct text_stream file;
    char path[LONG_PATH_SIZE];
    int lines;
    // The finds file a caller asked for: one line a find, with its path,
    // each written out as it is found, so it needs no buffer.
    int finds;
    int finds_failed;
    const char* finds_path;  // 0 for none
};

// Creates the empty report in `work`; -1, told, when it can't be created.
int report_open(struct report* report, const char* work);
// Creates the empty finds file at `path`, its lines ended as the host's
// text files end them; -1, told, when it can't be created.
int report_open_finds(struct report* report, const char* path);
void report_line(struct report* report, const char* base_name, const char* entry_name);
// The pieces of a find's path, one after the other, up to the first 0.
enum { FIND_PATH_PIECES = SHOWN_ENTRY_PARTS };
// A line of the finds file, when there is one: the base name, the 8.3
// name and the path, separated by tabs, none of which they can hold.
void report_find(struct report* report, const char* base_name, const char* entry_name,
                 const char* const path[FIND_PATH_PIECES]);
// Closes an empty report and keeps it, for a run that ends before the scan.
void report_close(struct report* report);
// Closes the report and removes it when it holds no line; closes the
// finds file and keeps it, empty or not. A file that could not be written
// whole is kept, and -1 returned: it must never look like a clean scan.
int report_finish(struct report* report);
