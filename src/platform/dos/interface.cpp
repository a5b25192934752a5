// The platform interface on MS-DOS: searches, files and the console, each
// a call or two of the kernel's.
#include "../../text.h"
#include "../platform.h"
#include "diskette.h"
#include "dos_errors.h"
#include "handlers.h"
#include "int21.h"
#include "paths.h"

// The calls that name a path are refused, untouched, when the path's
// drive would need its diskette swapped in by hand: the kernel would wait
// at the console for a key.
static const Result SWAP_REFUSED = {SWAP_NEEDED, 1};

static Result path_call_unless_swap(unsigned short ax, const char* path)
{
    return needs_swap(path) ? SWAP_REFUSED : path_call(ax, path);
}

// "No more files" is an empty drive root; "file not found" and "path not
// found" are a folder that isn't there. Kernels built on MS-DOS 2 say "no
// more files" for a folder that isn't there too, but any other folder
// has "." and "..": a search for folders that finds nothing at all below
// a drive's root found no folder.
// After a break no search goes on: the walk stops at once.
int search_first(const char* pattern, struct search_record* record, int attrib)
{
    if (break_seen) return SEARCH_STOPPED;
    set_dta(record);
    Result r = needs_swap(pattern) ? SWAP_REFUSED : find_first(pattern, attrib);
    if (break_seen) return SEARCH_STOPPED;
    if (!r.failed) return SEARCH_FOUND;
    last_error = r.ax;
    if (r.ax != NO_MORE_FILES) return SEARCH_FAILED;
    if (searches_drive_root(pattern) || !(attrib & ATTRIB_DIRECTORY)) return SEARCH_NONE;
    last_error = PATH_NOT_FOUND;
    return SEARCH_FAILED;
}

const char* search_host_name(const struct search_record* record) { return record->search_name; }

int search_next(struct search_record* record)
{
    set_dta(record);
    Result r = find_next();
    if (break_seen) return SEARCH_STOPPED;
    return r.failed ? SEARCH_NONE : SEARCH_FOUND;
}

int search_skip(struct search_record* record, int count)
{
    for (int i = 0; i < count; i++) {
        int found = search_next(record);
        if (found != SEARCH_FOUND) return found;
    }
    return SEARCH_FOUND;
}

// MS-DOS names are its own: nothing to resolve.
void anchor_path(const char*) {}

// Every failed search on MS-DOS shows in the walk itself.
const char* tree_read_failure(const char**) { return 0; }

const char* tree_read_warning(const char**) { return 0; }

// MS-DOS reads no archives, and every entry has its one name.
int search_opens_as_folder(const struct search_record*) { return 0; }
const char* search_other_name(const struct search_record*, int, const char**) { return 0; }

const char* search_host_path(const struct search_record*, const char*) { return 0; }

const char* path_as_shown(const char* path) { return path; }

int file_open_list(const char* path) { return result_of(path_call_unless_swap(0x3D00, path)); }

int file_open_upload(const char* path) { return result_of(path_call_unless_swap(0x3D00, path)); }

int file_create(const char* path) { return result_of(path_call_unless_swap(0x3C00, path)); }

int file_read(int handle, unsigned char* buffer, int size) { return result_of(transfer(0x3F00, handle, buffer, size)); }

// A full disk takes fewer bytes than asked, without an error.
int file_write(int handle, const unsigned char* buffer, int size)
{
    int wrote = result_of(transfer(0x4000, handle, buffer, size));
    if (wrote == 0 && size > 0) last_error = DISK_FULL;
    return wrote;
}

int file_seek_end(int handle) { return seek_end(handle); }

int file_close(int handle) { return result_of(close_handle(handle)) < 0 ? -1 : 0; }

int file_remove(const char* path) { return result_of(path_call_unless_swap(0x4100, path)) < 0 ? -1 : 0; }
// MS-DOS ends no run where it stands: the report is always finished.
void file_remove_if_run_ends_empty(const char*) {}

const char* failure_reason() { return dos_error_reason(last_error); }

static void write_console(int handle, const char* text)
{
    // Standard output of a DOS program ends its lines with CR LF.
    static const char crlf[] = "\r\n";
    while (*text != 0) {
        int n = 0;
        while (text[n] != 0 && text[n] != '\n') n++;
        if (n > 0) transfer(0x4000, handle, text, n);
        if (text[n] == '\n') {
            transfer(0x4000, handle, crlf, 2);
            n++;
        }
        text += n;
    }
}

void console_write(const char* text) { write_console(1, text); }

void console_error(const char* text) { write_console(2, text); }

// A character device that is the console's output.
int console_error_is_terminal() { return (device_info(2) & 0x82) == 0x82; }

int console_output_is_terminal() { return (device_info(1) & 0x82) == 0x82; }

const struct host_traits* this_host()
{
    static const struct host_traits dos_host = {1, 0, 1};
    return &dos_host;
}

int run_interrupted() { return break_seen; }
