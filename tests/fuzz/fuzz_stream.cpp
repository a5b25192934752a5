// Any bytes through the text streams: reading drops carriage returns and
// ends at Ctrl-Z, writing doubles line feeds into CR LF, and what was
// written reads back as the text it was made from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake/fake_platform.h"
#include "text_stream.h"

static std::string read_text(const std::string& path)
{
    struct text_stream in;
    if (stream_attach_reading(&in, file_open_list(path.c_str())) != 0) abort();
    std::string text;
    for (int c = stream_getc(&in); c != -1; c = stream_getc(&in)) {
        if (c < 0 || c > 255 || in.eof) abort();
        text += char(c);
    }
    if (!in.eof || in.error) abort();
    stream_close(&in);
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    fake::reset();
    fake::add_file(fake::drive(), "IN", bytes);

    std::string expected;
    for (char c : bytes) {
        if (c == '\x1a') break;
        if (c != '\r') expected += c;
    }
    if (read_text("IN") != expected) abort();

    // Writing: the text without NULs (a stream writes zero-terminated text).
    std::string text;
    for (char c : expected) {
        if (c != 0) text += c;
    }
    struct text_stream out;
    if (stream_attach_writing(&out, file_create("OUT")) != 0) abort();
    if (stream_puts(&out, text.c_str()) != 0 || stream_close(&out) != 0) abort();
    std::string written = fake::find("OUT")->data;
    std::string doubled;
    for (char c : text) doubled += c == '\n' ? std::string("\r\n") : std::string(1, c);
    if (written != doubled) abort();
    if (read_text("OUT") != text) abort();
    return 0;
}
