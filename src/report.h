// The report in the work folder: one line per listed file found.
#pragma once

#include "platform/platform.h"
#include "text_stream.h"

struct report {
    struct text_stream file;
    char path[LONG_PATH_SIZE];
    int lines;
};

// Creates the empty report in `work`; -1, told, when it can't be created.
int report_open(struct report* report, const char* work);
void report_line(struct report* report, const char* base_name, const char* entry_name);
// Closes an empty report and keeps it, for a run that ends before the scan.
void report_close(struct report* report);
// Closes the report and removes it when it holds no line. A report that
// could not be written whole is kept, and -1 returned: it must never look
// like a clean scan.
int report_finish(struct report* report);
