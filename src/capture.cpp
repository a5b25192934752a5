// The capture of the upload's description files into the work folder.
#include "capture.h"

#include "pattern.h"
#include "platform/platform.h"
#include "text.h"
#include "text_stream.h"

void capture_start(struct description_capture* capture, const char* work)
{
    capture->files[0].name = "FILE_ID.DIZ";
    capture->files[1].name = "DESC.SDI";
    for (struct description& file : capture->files) file.taken = 0;
    capture->work = work;
    capture->failed = 0;
}

static int join(char* buffer, const char* directory, const char* file)
{
    if (text_copy(buffer, LONG_PATH_SIZE, directory) != 0) return -1;
    if (text_append(buffer, LONG_PATH_SIZE, "\\") != 0) return -1;
    return text_append(buffer, LONG_PATH_SIZE, file);
}

// Copies `file` of `directory` into `work` as text. A source that can't be
// used (a link, a pipe, a folder) leaves no copy behind; a copy that can't
// be written whole is removed and -1 returned.
static int copy_description(const char* directory, const char* file, const char* work)
{
    static char source_path[LONG_PATH_SIZE];
    static char copy_path[LONG_PATH_SIZE];
    static struct text_stream source;
    static struct text_stream copy;
    if (join(source_path, directory, file) != 0 || join(copy_path, work, file) != 0) return 0;
    if (stream_attach_reading(&source, file_open_upload(source_path)) != 0) return 0;
    if (stream_attach_writing(&copy, file_create(copy_path)) != 0) {
        stream_close(&source);
        return -1;
    }
    for (int c = stream_getc(&source); c != -1; c = stream_getc(&source)) {
        if (stream_putc(&copy, c) < 0) break;
    }
    stream_close(&source);
    if (stream_close(&copy) == 0) return 0;
    file_remove(copy_path);
    return -1;
}

void capture_entry(struct description_capture* capture, const char* directory, const char* entry_name)
{
    for (struct description& file : capture->files) {
        if (file.taken || !text_same(entry_name, file.name)) continue;
        file.taken = 1;
        if (copy_description(directory, file.name, capture->work) != 0) capture->failed = 1;
    }
}

// Every entry of the root goes through the check, folders and "." alike:
// a folder named like a description takes its flag and gives no copy.
void capture_root(struct description_capture* capture, const char* root)
{
    char pattern[PATH_SIZE];
    if (make_pattern(pattern, root) != 0) return;
    struct search_record record;
    int found = search_first(pattern, &record, ATTRIB_DIRECTORY);
    while (found == SEARCH_FOUND) {
        capture_entry(capture, root, record.search_name);
        found = search_next(&record);
    }
}
