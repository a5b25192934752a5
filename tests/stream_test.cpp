// Text streams: carriage returns dropped and Ctrl-Z ending the data on
// reading, line feeds written as carriage return and line feed.
#include <gtest/gtest.h>

#include "fake/fake_platform.h"
#include "text_stream.h"

// Runs text streams over files of the fake platform and compares whole contents: the characters
// read up to the -1 that ends the data, or the bytes the file holds once the stream is closed.
// Each test starts from fake::reset(), which read_all does per case, and a failed write has to
// show in the result of stream_close.
static std::string read_all(const std::string& data, bool& eof_before_end)
{
    fake::reset();
    fake::add_file(fake::drive(), "IN", data);
    struct text_stream in;
    EXPECT_EQ(stream_attach_reading(&in, file_open_list("IN")), 0);
    std::string out;
    eof_before_end = false;
    // Byte 0xFF has to arrive as 255: taken for -1, it would end the loop and cut its case short.
    for (int c = stream_getc(&in); c != -1; c = stream_getc(&in)) {
        if (in.eof) eof_before_end = true;
        out += char(c);
    }
    EXPECT_TRUE(in.eof);
    stream_close(&in);
    return out;
}

TEST(Stream, ReadingDropsCarriageReturnsAndEndsAtCtrlZ)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a\r\nb\rc\r", "a\nbc"},
        {"before\x1A" "after", "before"},
        {std::string("\xFF\x80\x00z", 4), std::string("\xFF\x80\x00z", 4)},
        {std::string(40, '\r') + "x" + std::string(33, 'y'), "x" + std::string(33, 'y')},
    };
    for (const auto& c : cases) {
        bool eof_early = true;
        EXPECT_EQ(read_all(c.first, eof_early), c.second);
        EXPECT_FALSE(eof_early);
    }
}

TEST(Stream, WritingTurnsLineFeedsIntoPairsAcrossBufferBoundaries)
{
    fake::reset();
    struct text_stream out;
    ASSERT_EQ(stream_attach_writing(&out, file_create("OUT")), 0);
    // The line feeds become bytes 16 and 17, then 48 and 49, so both pairs straddle a multiple of
    // 16. The lone carriage return passes unchanged.
    std::string text = std::string(15, 'a') + "\n" + std::string(30, 'b') + "\n\r";
    EXPECT_EQ(stream_puts(&out, text.c_str()), 0);
    EXPECT_EQ(stream_length(&out), 15 + 2 + 30 + 2 + 1);
    EXPECT_EQ(stream_close(&out), 0);
    EXPECT_EQ(fake::find("OUT")->data, std::string(15, 'a') + "\r\n" + std::string(30, 'b') + "\r\n\r");
}

TEST(Stream, AFailedWriteIsReportedAtTheFlush)
{
    fake::reset();
    fake::write_budget = 10;
    struct text_stream out;
    ASSERT_EQ(stream_attach_writing(&out, file_create("OUT")), 0);
    stream_puts(&out, "0123456789abcdef0123");
    EXPECT_EQ(stream_close(&out), -1);
}
