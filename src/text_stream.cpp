// Text streams over the platform's file handles, the same on every back end.
#include "text_stream.h"

// Buffers bytes between a caller and a file handle, in one direction per stream. Both readers draw
// on next_byte, which refills a used-up buffer; stream_getc alone adds the text rules. Written
// bytes gather in the same buffer until it is full or the stream is flushed, measured or closed. A
// failure stays in `error` until the next attach, so the close still reports it.
static const int CTRL_Z = 0x1A;

static int attach(struct text_stream* file, int handle, unsigned char writing)
{
    file->handle = handle;
    file->position = 0;
    file->length = 0;
    file->writing = writing;
    file->ended = 0;
    file->eof = 0;
    file->error = 0;
    // Clears any bound, so stream_bound_reading has to come after attaching.
    file->left_to_read = -1;
    return handle < 0 ? -1 : 0;
}

void stream_bound_reading(struct text_stream* file, long bytes) { file->left_to_read = bytes; }

int stream_attach_reading(struct text_stream* file, int handle) { return attach(file, handle, 0); }

int stream_attach_writing(struct text_stream* file, int handle) { return attach(file, handle, 1); }

static int refill(struct text_stream* file)
{
    int want = STREAM_BUFFER_SIZE;
    // `left_to_read` drops as bytes are handed out, not as they are read in; the two agree here
    // because the buffer is used up. At 0 nothing is asked for and the data ends.
    if (file->left_to_read >= 0 && file->left_to_read < want) want = (int)file->left_to_read;
    int got = want == 0 ? 0 : file_read(file->handle, file->buffer, want);
    if (got < 0) {
        file->error = 1;
        return -1;
    }
    if (got == 0) {
        file->ended = 1;
        return -1;
    }
    file->position = 0;
    file->length = got;
    return 0;
}

static int next_byte(struct text_stream* file)
{
    if (file->ended || file->error) return -1;
    if (file->position == file->length && refill(file) != 0) return -1;
    if (file->left_to_read > 0) file->left_to_read--;
    return file->buffer[file->position++];
}

static int no_more(struct text_stream* file)
{
    // A failed read is not the end of the data.
    if (file->ended) file->eof = 1;
    return -1;
}

int stream_getc(struct text_stream* file)
{
    for (;;) {
        int c = next_byte(file);
        if (c == -1) break;
        if (c == '\r') continue;
        if (c == CTRL_Z) {
            // Keeps later calls from handing out buffered bytes behind the Ctrl-Z.
            file->ended = 1;
            break;
        }
        return c;
    }
    return no_more(file);
}

int stream_get_byte(struct text_stream* file)
{
    int c = next_byte(file);
    return c == -1 ? no_more(file) : c;
}

int stream_skip_prefix(struct text_stream* file, const char* prefix)
{
    // A failed refill leaves the buffer empty, so the size check below settles it.
    if (file->position == file->length && !file->ended && !file->error) refill(file);
    int size = 0;
    while (prefix[size] != 0) size++;
    if (file->length - file->position < size) return 0;
    for (int i = 0; i < size; i++) {
        if (file->buffer[file->position + i] != (unsigned char)prefix[i]) return 0;
    }
    // Taken through next_byte so that the prefix counts against the bound.
    for (int i = 0; i < size; i++) next_byte(file);
    return 1;
}

static int flush(struct text_stream* file)
{
    int sent = 0;
    while (sent < file->position) {
        int wrote = file_write(file->handle, file->buffer + sent, file->position - sent);
        // A short write goes round again; 0 counts as failure, or the loop might never end.
        if (wrote <= 0) {
            file->error = 1;
            break;
        }
        sent += wrote;
    }
    // Emptied even after a failure, so put_byte has room for its byte.
    file->position = 0;
    return file->error ? -1 : 0;
}

static void put_byte(struct text_stream* file, int c)
{
    if (file->position == STREAM_BUFFER_SIZE) flush(file);
    file->buffer[file->position++] = (unsigned char)c;
}

int stream_putc(struct text_stream* file, int c)
{
    if (file->error) return -1;
    if (c == '\n') put_byte(file, '\r');
    put_byte(file, c);
    return file->error ? -1 : c;
}

int stream_puts(struct text_stream* file, const char* text)
{
    while (*text != 0) {
        // Without the cast a byte from 0x80 up could come back negative and look like a failure.
        if (stream_putc(file, (unsigned char)*text++) < 0) return -1;
    }
    return 0;
}

int stream_flush(struct text_stream* file) { return file->writing ? flush(file) : 0; }

int stream_length(struct text_stream* file)
{
    if (stream_flush(file) != 0) return -1;
    return file_seek_end(file->handle);
}

int stream_close(struct text_stream* file)
{
    if (file->handle < 0) return -1;
    if (file->writing) flush(file);
    if (file_close(file->handle) != 0) file->error = 1;
    // Makes a second close return -1 without touching the handle.
    file->handle = -1;
    return file->error ? -1 : 0;
}
