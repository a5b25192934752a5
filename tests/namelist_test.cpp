// The loading of the list: its counts, limits and warnings, and the
// lookup of every name in the table.
#include <gtest/gtest.h>

#include "fake_run.h"

// The scan root gets no entries here, so what reaches standard error can only come from the
// loading, and the comparison of the whole text also proves that no further warning appears.
TEST(NameList, CountsLimitsAndWarnings)
{
    struct Case {
        std::string list;
        std::string count_line;
        // The last word read gets a "Loading : " line but isn't counted, so a list that isn't cut
        // shows one line more than its count: "A\nB\n" reads A, B and an empty word, for 2 names
        // and 3 lines. At 400 names the reading stops, and both numbers are 400.
        int loading_lines;
        int status;
        std::string errors;
    };
    std::string four_hundred, four_hundred_and_more;
    // The names run from NAA to NPJ (399 is 15 * 26 + 9). They are short, distinct and made of
    // letters only, so none adds a warning that a name can never match.
    for (int i = 0; i < 400; i++) four_hundred += std::string{'N', char('A' + i / 26), char('A' + i % 26), '\n'};
    four_hundred_and_more = four_hundred + "EXTRA\nAND\n MORE";
    const std::string empty = "gavrel: LIST.TXT: the list holds no names: nothing can match\n";
    // A Ctrl-Z ends the list like the end of the file: in "A\nB\x1A\nC\n" B becomes the unended
    // last word, and C is not read. A cut list gives status 2 because names went unchecked, while
    // a name that can never match only warns.
    const Case cases[] = {
        {"", "(0 FileNames)", 1, 0, empty},
        {" \r\n\t", "(0 FileNames)", 1, 0, empty},
        {"A\nB\n", "(2 FileNames)", 3, 0, ""},
        {"A\nB", "(1 FileNames)", 2, 0, ""},
        {"A\nB\x1A\nC\n", "(1 FileNames)", 2, 0, ""},
        {"  A \t\r\n\r\n B\x0b\x0c", "(2 FileNames)", 3, 0, ""},
        {four_hundred, "(400 FileNames)", 400, 0, ""},
        {four_hundred_and_more, "(400 FileNames)", 400, 2,
         "gavrel: LIST.TXT: the list was cut: 3 names left out, not checked\n"},
        {"HACKER.EXE PKZ204G OK HACKERTOOL\n", "(4 FileNames)", 5, 0,
         "gavrel: LIST.TXT: HACKER.EXE can never match: a base name ends at its first character of code 0x30 or "
         "lower\n"
         "gavrel: LIST.TXT: PKZ204G can never match: a base name ends at its first character of code 0x30 or lower\n"
         "gavrel: LIST.TXT: HACKERTOOL can never match: a base name has at most 8 characters\n"},
    };
    for (const Case& c : cases) {
        FakeUpload upload(c.list);
        EXPECT_EQ(upload.run(), c.status) << c.list;
        EXPECT_NE(fake::console.find("\nGavrel Info loaded " + c.count_line + "\n"), std::string::npos) << c.list;
        size_t lines = 0;
        for (size_t at = fake::console.find("Loading : "); at != std::string::npos;
             at = fake::console.find("Loading : ", at + 1))
            lines++;
        EXPECT_EQ(lines, size_t(c.loading_lines)) << c.list;
        EXPECT_EQ(fake::errors, c.errors) << c.list;
    }
}

// The count on the console is not the number of names matched against: an unended last word is
// left out of the count, yet it must still find its file.
TEST(NameList, LastNameWithoutLineEndStillMatchesAndLongWordsAreCut)
{
    // The word has 86 characters, of which 79 are kept. DROPPED.EXE is in the folder to give the
    // cut away: if the rest were read as the next word, the report would hold a third line.
    std::string long_word = std::string(79, 'L') + "DROPPED";
    FakeUpload upload("A\n" + long_word + " B");
    fake::add_file(*upload.root, "A.EXE");
    fake::add_file(*upload.root, "B.EXE");
    fake::add_file(*upload.root, "DROPPED.EXE");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [A] found [A.EXE] (Gavrel-Report)\r\nList [B] found [B.EXE] (Gavrel-Report)\r\n");
    EXPECT_NE(fake::console.find("Loading : " + std::string(79, 'L') + "\n"), std::string::npos);
    // Three words were read, the last one up to the end: the cut rest is none of them.
    EXPECT_NE(fake::console.find("\nGavrel Info loaded (2 FileNames)\n"), std::string::npos);
}

TEST(NameList, EveryListedNameIsFoundWhereverItStandsInTheTable)
{
    std::string list;
    // The names are listed from 400 down to 1 and in alternating case, so the list arrives neither
    // sorted nor in one case. Odd numbers are in small letters, so NAME1 and NAME399 are found
    // only if case is folded.
    for (int i = 400; i > 0; i--) list += (i % 2 ? "name" : "NAME") + std::to_string(i) + "\n";
    // NAME.EXE and ZZZ.EXE are the misses: NAME is a prefix of every listed name, and ZZZ sorts
    // after them all.
    FakeUpload upload(list);
    // NAME401.EXE has the base name NAME4: the digit 0 ends it.
    for (const char* file : {"NAME1.EXE", "NAME399.COM", "NAME199", "NAME401.EXE", "NAME.EXE", "ZZZ.EXE"})
        fake::add_file(*upload.root, file);
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [NAME1] found [NAME1.EXE] (Gavrel-Report)\r\n"
              "List [NAME399] found [NAME399.COM] (Gavrel-Report)\r\n"
              "List [NAME199] found [NAME199] (Gavrel-Report)\r\n"
              "List [NAME4] found [NAME401.EXE] (Gavrel-Report)\r\n");
}

// UTF-16 text of ASCII characters, with the mark of its byte order.
static std::string utf16(const std::string& text, bool little_endian)
{
    std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
    // The braces build a string of exactly two characters, which keeps the zero byte that a C
    // string would end at. "A" becomes 41 00 with the little end first and 00 41 with the big end
    // first.
    for (unsigned char c : text) bytes += little_endian ? std::string{char(c), '\0'} : std::string{'\0', char(c)};
    return bytes;
}

// Every list meets the same five files, so a wrongly decoded list shows as a missing or an extra
// line in the report.
TEST(NameList, ListsAsEditorsSaveThem)
{
    struct Case {
        const char* what;
        std::string list;
        std::string report;
        int status;
        std::string errors;
    };
    const std::string hacker = "List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n";
    const std::string both = hacker + "List [TOOL] found [TOOL.COM] (Gavrel-Report)\r\n";
    // The length is given because the text holds zero bytes: T and U+00E9 as two little-endian
    // units. What follows it in the list has its first two bytes taken off, as a second mark would
    // stand in the middle of the text.
    const std::string e_acute_le = std::string("T\0\xE9\0", 4);
    const Case cases[] = {
        {"a UTF-8 mark is skipped", "\xEF\xBB\xBFHACKER\r\nTOOL\r\n", both, 0, ""},
        {"UTF-16, little end first", utf16("HACKER\r\nTOOL\r\n", true), both, 0, ""},
        {"UTF-16, big end first", utf16("  HACKER\tTOOL", false), both, 0, ""},
        {"UTF-16 ends at a Ctrl-Z", utf16("HACKER\x1ATOOL\n", true), hacker, 0, ""},
        {"UTF-16: an odd last byte is no character", utf16("HACKER TOOL", true) + "X", both, 0, ""},
        {"UTF-16: a name beyond ASCII is left out, naming its line",
         utf16("HACKER\r\n# note\r\n", true) + e_acute_le + utf16("OOL TOOL\r\n", true).substr(2), both, 2,
         "gavrel: LIST.TXT: line 3: T?OOL is left out, not checked: UTF-16 names are ASCII\n"},
        {"a mark not at the start is part of a name", "HACKER\n\xEF\xBB\xBFTOOL\n", hacker, 0, ""},
        {"a NUL byte is told by its line, and separates", std::string("HACKER\nTOOL\0X\n", 14),
         both + "List [X] found [X.EXE] (Gavrel-Report)\r\n", 2,
         "gavrel: LIST.TXT: line 2: a NUL byte: the list is not plain text\n"},
        {"UTF-16 without its mark holds NULs", utf16("HACKER\n", true).substr(2), "", 2,
         "gavrel: LIST.TXT: line 1: a NUL byte: the list is not plain text\n"},
        {"a comment runs from a word that begins with # to its line's end",
         "HACKER # COMMENT TRAILING\n\t#TOOL\nTOOL#x #\n#", "List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n",
         0, "gavrel: LIST.TXT: TOOL#x can never match: a base name ends at its first character of code 0x30 or lower\n"},
    };
    for (const Case& c : cases) {
        FakeUpload upload(c.list);
        // COMMENT.TXT and TRAILING.EXE are there to be found if the words of a comment were taken
        // for names.
        for (const char* file : {"HACKER.EXE", "TOOL.COM", "COMMENT.TXT", "TRAILING.EXE", "X.EXE"})
            fake::add_file(*upload.root, file);
        EXPECT_EQ(upload.run(), c.status) << c.what;
        // A run that finds nothing removes its report, so an empty expectation stands for a
        // missing file, not for an empty one.
        EXPECT_EQ(file_text("W\\Message.dat"), c.report.empty() ? "<missing>" : c.report) << c.what;
        EXPECT_EQ(errors_but_finds(), c.errors) << c.what;
    }
}
