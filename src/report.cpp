// The report in the work folder: one line per listed file found.
#include "report.h"

#include "text.h"

static const char REPORT_NAME[] = "\\Message.dat";

int report_path_fits(const char* work) { return text_size(work) + text_size(REPORT_NAME) < LONG_PATH_SIZE; }

int report_open(struct report* report, const char* work)
{
    if (text_copy(report->path, LONG_PATH_SIZE, work) != 0) return -1;
    if (text_append(report->path, LONG_PATH_SIZE, REPORT_NAME) != 0) return -1;
    return stream_attach_writing(&report->file, file_create(report->path));
}

void report_line(struct report* report, const char* base_name, const char* entry_name)
{
    stream_puts(&report->file, "List [");
    stream_puts(&report->file, base_name);
    stream_puts(&report->file, "] found [");
    stream_puts(&report->file, entry_name);
    stream_puts(&report->file, "] (Gavrel-Report)\n");
}

void report_close(struct report* report) { stream_close(&report->file); }

int report_finish(struct report* report)
{
    int length = stream_length(&report->file);
    if (stream_close(&report->file) != 0 || length < 0) return -1;
    if (length == 0) file_remove(report->path);
    return 0;
}
