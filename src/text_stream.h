// Text streams over the platform's file handles, the same on every back end.
#pragma once

#include "platform/platform.h"

// Reading drops every carriage return and ends the data at the first
// Ctrl-Z; writing puts out every line feed as carriage return and line feed.
struct text_stream {
    int handle;
    int position;  // next byte of `buffer` to read or write
    int length;    // bytes in `buffer` when reading
    unsigned char writing;
    unsigned char ended;  // no more data: the end, or a Ctrl-Z
    unsigned char eof;    // set by the read that found no more data
    unsigned char error;  // a read or write failed
    long left_to_read;    // bytes reading may still take from the file; -1 for no bound
    unsigned char buffer[STREAM_BUFFER_SIZE];
};

// Each takes over an open handle; 0, or -1 when the handle is -1.
int stream_attach_reading(struct text_stream* file, int handle);
int stream_attach_writing(struct text_stream* file, int handle);
// Reading ends once `bytes` have been taken from the file, the carriage
// returns it drops and the Ctrl-Z it stops at counted too.
void stream_bound_reading(struct text_stream* file, long bytes);

int stream_getc(struct text_stream* file);  // 0 to 255, or -1
// The next byte as the file holds it, carriage return and Ctrl-Z too.
int stream_get_byte(struct text_stream* file);
// Takes `prefix` when the data not yet read starts with it, as far as
// the buffer holds: 1, or 0 with nothing taken. For a mark at the start.
int stream_skip_prefix(struct text_stream* file, const char* prefix);
int stream_putc(struct text_stream* file, int c);
int stream_puts(struct text_stream* file, const char* text);
// Writes out what is buffered: 0, or -1 when that failed.
int stream_flush(struct text_stream* file);
// Writes out what is buffered and returns the file's length, or -1.
int stream_length(struct text_stream* file);
// Writes out what is buffered and closes; -1 when anything failed.
int stream_close(struct text_stream* file);
