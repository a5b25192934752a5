// The report in the work folder: one line per listed file found.
#include "report.h"

#include "complaint.h"
#include "outputs.h"
#include "path.h"
#include "text.h"

int report_open(struct report* report, const char* work)
{
    report->lines = 0;
    if (path_join(report->path, LONG_PATH_SIZE, work, OUTPUT_NAMES[OUTPUT_REPORT]) != 0) {
        complain(work, "the work folder's path is too long");
        return -1;
    }
    if (stream_attach_writing(&report->file, file_create(report->path)) == 0) return 0;
    complain_with_reason(report->path, "cannot create the report");
    return -1;
}

void report_line(struct report* report, const char* base_name, const char* entry_name)
{
    stream_puts(&report->file, "List [");
    stream_puts(&report->file, base_name);
    stream_puts(&report->file, "] found [");
    stream_puts(&report->file, entry_name);
    stream_puts(&report->file, "] (Gavrel-Report)\n");
    // A run the host ends at one of its bounds keeps every line found before.
    stream_flush(&report->file);
    report->lines++;
}

void report_close(struct report* report) { stream_close(&report->file); }

int report_finish(struct report* report)
{
    int length = stream_length(&report->file);
    int closed = stream_close(&report->file);
    if (length < 0 || closed != 0) {
        complain_with_reason(report->path, "the report could not be written whole");
        return -1;
    }
    if (length == 0) file_remove(report->path);
    return 0;
}
