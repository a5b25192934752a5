// Text streams over the platform's file handles, the same on every back end.
#include "stream.h"

// Ends the text wherever it stands, even in mid-buffer: stream_getc returns nothing after it.
static const int CTRL_Z = 0x1A;

// A negative handle still sets every field, so a failed open can be passed straight in: the result
// is -1, and stream_close then refuses the stream.
static int attach(struct stream* stream, int handle, unsigned char writing)
{
    stream->handle = handle;
    stream->position = 0;
    stream->length = 0;
    stream->writing = writing;
    stream->ended = 0;
    stream->eof = 0;
    stream->error = 0;
    return handle < 0 ? -1 : 0;
}

int stream_read(struct stream* stream, int handle) { return attach(stream, handle, 0); }

int stream_write(struct stream* stream, int handle) { return attach(stream, handle, 1); }

// Runs only once the buffer is used up, since it overwrites it. On failure position and length
// stay equal, so no old byte is read twice.
static int refill(struct stream* stream)
{
    int got = file_read(stream->handle, stream->buffer, STREAM_BUFFER_SIZE);
    if (got < 0) {
        stream->error = 1;
        return -1;
    }
    if (got == 0) {
        stream->ended = 1;
        return -1;
    }
    stream->position = 0;
    stream->length = got;
    return 0;
}

// Drops every CR, so "A", CR, LF comes back as "A", LF. Once ended or error is set, each further
// call returns -1 without reading.
int stream_getc(struct stream* stream)
{
    for (;;) {
        if (stream->ended || stream->error) break;
        if (stream->position == stream->length && refill(stream) != 0) break;
        int c = stream->buffer[stream->position++];
        if (c == '\r') continue;
        if (c == CTRL_Z) {
            stream->ended = 1;
            break;
        }
        return c;
    }
    // A failed read is not the end of the data.
    if (stream->ended) stream->eof = 1;
    return -1;
}

static int flush(struct stream* stream)
{
    int sent = 0;
    while (sent < stream->position) {
        // A write may be partial: if 60 of 100 bytes go out, the next turn sends 40 from offset
        // 60. Zero counts as an error, or the loop would not end.
        int wrote = file_write(stream->handle, stream->buffer + sent, stream->position - sent);
        if (wrote <= 0) {
            stream->error = 1;
            break;
        }
        sent += wrote;
    }
    // Emptied even after a failure, so that put_byte has room for its byte.
    stream->position = 0;
    return stream->error ? -1 : 0;
}

static void put_byte(struct stream* stream, int c)
{
    if (stream->position == STREAM_BUFFER_SIZE) flush(stream);
    stream->buffer[stream->position++] = (unsigned char)c;
}

int stream_putc(struct stream* stream, int c)
{
    if (stream->error) return -1;
    if (c == '\n') put_byte(stream, '\r');
    put_byte(stream, c);
    return stream->error ? -1 : c;
}

int stream_puts(struct stream* stream, const char* text)
{
    while (*text != 0) {
        if (stream_putc(stream, (unsigned char)*text++) < 0) return -1;
    }
    return 0;
}

int stream_length(struct stream* stream)
{
    // Bytes still in the buffer are not in the file yet and would be missing from the length.
    if (stream->writing && flush(stream) != 0) return -1;
    return file_seek_end(stream->handle);
}

int stream_close(struct stream* stream)
{
    if (stream->handle < 0) return -1;
    // A full disk may show only here, so the result of closing an output matters; the handle is
    // closed even then.
    if (stream->writing) flush(stream);
    if (file_close(stream->handle) != 0) stream->error = 1;
    stream->handle = -1;
    return stream->error ? -1 : 0;
}
