// The report in the work folder: one line per listed file found.
#include "report.h"

#include "complaint.h"
#include "outputs.h"
#include "path.h"
#include "text.h"

// Writes the found entries to a report in the work folder and, when asked, to a second
// tab-separated finds file. report_open must come first, because it clears `finds_path`, the mark
// by which the later calls tell whether a finds file is open. Each find then goes out through
// report_line and report_find, and either report_finish or report_close ends the run, not both, as
// each closes the same files.
int report_open(struct report* report, const char* work)
{
    report->lines = 0;
    report->finds_path = 0;
    if (path_join(report->path, LONG_PATH_SIZE, work, OUTPUT_NAMES[OUTPUT_REPORT]) != 0) {
        complain(work, "the work folder's path is too long");
        return -1;
    }
    if (stream_attach_writing(&report->file, file_create(report->path)) == 0) return 0;
    complain_with_reason(report->path, "cannot create the report");
    return -1;
}

int report_open_finds(struct report* report, const char* path)
{
    report->finds = file_create(path);
    if (report->finds < 0) {
        complain_with_reason(path, "cannot create the finds file");
        return -1;
    }
    report->finds_failed = 0;
    // Set only once the file is open, and kept as a pointer: the caller's text must last until
    // report_finish, which names it in its complaint.
    report->finds_path = path;
    return 0;
}

// The first short write sets `finds_failed`, which drops all later text; report_finish turns it
// into the complaint.
static void write_find_text(struct report* report, const char* text)
{
    int size = text_size(text);
    if (report->finds_failed || size == 0) return;
    if (file_write(report->finds, (const unsigned char*)text, size) != size) report->finds_failed = 1;
}

void report_find(struct report* report, const char* base_name, const char* entry_name,
                 const char* const path[FIND_PATH_PIECES])
{
    if (report->finds_path == 0) return;
    write_find_text(report, base_name);
    write_find_text(report, "\t");
    write_find_text(report, entry_name);
    write_find_text(report, "\t");
    // The pieces are joined with nothing between them, up to the first null: "C:\" and "A.COM"
    // give "C:\A.COM".
    for (int i = 0; i < FIND_PATH_PIECES && path[i] != 0; i++) write_find_text(report, path[i]);
    write_find_text(report, this_host()->lines_end_in_cr_lf ? "\r\n" : "\n");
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

void report_close(struct report* report)
{
    stream_close(&report->file);
    if (report->finds_path != 0) file_close(report->finds);
}

int report_finish(struct report* report)
{
    int finds_whole = 1;
    // file_close stands first so that the file is closed even after a failed write.
    if (report->finds_path != 0 && (file_close(report->finds) != 0 || report->finds_failed)) {
        complain_with_reason(report->finds_path, "the finds file could not be written whole");
        finds_whole = 0;
    }
    int length = stream_length(&report->file);
    int closed = stream_close(&report->file);
    if (length < 0 || closed != 0) {
        complain_with_reason(report->path, "the report could not be written whole");
        return -1;
    }
    // A run that found nothing leaves no report behind.
    if (length == 0) file_remove(report->path);
    return finds_whole ? 0 : -1;
}
