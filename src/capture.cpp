// The capture of the upload's description files into the work folder.
#include "capture.h"

#include "ascii.h"
#include "complaint.h"
#include "outputs.h"
#include "path.h"
#include "text.h"
#include "text_stream.h"

void capture_start(struct description_capture* capture, const char* work)
{
    capture->files[0].name = OUTPUT_NAMES[OUTPUT_FILE_ID];
    capture->files[1].name = OUTPUT_NAMES[OUTPUT_DESC];
    for (struct description& file : capture->files) file.taken = 0;
    capture->work = work;
    capture->copies = 0;
    capture->failed = 0;
}

enum copy_outcome { COPY_MADE, COPY_NO_SOURCE, COPY_FAILED };

// Copies `file` of `directory` into `work` as text, at most the limit's
// worth of it. A source that can't be used (a link, a pipe, a folder)
// gives no copy; a copy that can't be made whole is removed.
static enum copy_outcome copy_description(const char* directory, const char* file, const char* work)
{
    static char source_path[LONG_PATH_SIZE];
    static char copy_path[LONG_PATH_SIZE];
    static struct text_stream source;
    static struct text_stream copy;
    if (path_join(source_path, LONG_PATH_SIZE, directory, file) != 0) {
        complain_about_entry(directory, file, "the path is too long to copy the description from");
        return COPY_FAILED;
    }
    if (path_join(copy_path, LONG_PATH_SIZE, work, file) != 0) {
        complain(work, "the work folder's path is too long");
        return COPY_FAILED;
    }
    if (stream_attach_reading(&source, file_open_upload(source_path)) != 0) return COPY_NO_SOURCE;
    if (stream_attach_writing(&copy, file_create(copy_path)) != 0) {
        complain_with_reason(copy_path, "cannot create the description copy");
        stream_close(&source);
        file_remove(copy_path);  // MS-DOS 2 out of handles makes the file all the same
        return COPY_FAILED;
    }
    stream_bound_reading(&source, DESCRIPTION_TEXT_LIMIT);
    for (int c = stream_getc(&source); c != -1; c = stream_getc(&source)) {
        if (stream_putc(&copy, c) < 0) break;
    }
    int read_failed = source.error;
    if (read_failed) complain_with_reason(source_path, "the description could not be read whole");
    stream_close(&source);
    int write_failed = stream_close(&copy) != 0;
    if (write_failed) complain_with_reason(copy_path, "the description copy could not be written whole");
    if (!read_failed && !write_failed) return COPY_MADE;
    file_remove(copy_path);
    return COPY_FAILED;
}

void capture_entry(struct description_capture* capture, const char* directory, const struct search_record* entry)
{
    for (struct description& file : capture->files) {
        // Most entries differ at once: the names' first letters tell.
        if (file.taken || ascii_upper((unsigned char)entry->search_name[0]) != file.name[0]) continue;
        if (!text_same(entry->search_name, file.name)) continue;
        file.taken = 1;
        enum copy_outcome outcome = copy_description(directory, file.name, capture->work);
        if (outcome == COPY_MADE) capture->copies++;
        if (outcome == COPY_FAILED) capture->failed = 1;
    }
}
