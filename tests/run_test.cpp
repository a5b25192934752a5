// The run sequence on the in-memory platform: the exit statuses, the
// work folder's clean-up and the report's life.
#include <gtest/gtest.h>

#include "fake_run.h"
#include "version.h"

static void leave_outputs_of_an_earlier_run(FakeNode& work)
{
    fake::add_file(work, "MESSAGE.DAT", "old");
    fake::add_file(work, "file_id.diz", "old");
    fake::add_file(work, "Desc.Sdi", "old");
}

// How a run ends: its status, what is left in the work folder and what
// reached standard output and standard error.
TEST(Run, StatusesAndWhatEachRunLeaves)
{
    const std::string root_too_long(76, 'R');   // with "\*.*" more than 79
    const std::string work_too_long(108, 'W');  // with "\Message.dat" more than 119
    const std::string earlier = "MESSAGE.DAT file_id.diz Desc.Sdi";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string work;  // names left in W, in their order; or the earlier run's outputs
        std::string errors;
        std::string console_tail;  // how standard output ends; "-" for nothing at all
    };
    const Case cases[] = {
        {"a missing list: status 1, an empty report stays, the earlier outputs are gone",
         {"R", "NOLIST.TXT", "W"}, 1, "Message.dat", "", "Open NOLIST.TXT \n"},
        {"a list that is a folder can't be opened", {"R", "W", "W"}, 1, "Message.dat", "", "Open W \n"},
        {"nothing found leaves no output", {"R", "LIST.TXT", "W"}, 0, "", "", "CLEAN.EXE                 \r"},
        {"a missing scan root is an empty run", {"NOROOT", "LIST.TXT", "W"}, 0, "", "",
         "\nGavrel Info loaded (1 FileNames)\n"},
        {"a report that can't be created ends the run before the list", {"R", "LIST.TXT", "NOWORK"}, 2, earlier,
         "", "on a list of suspects.\n\n"},
        {"no arguments", {}, 2, earlier, "usage: gavrel ROOT LIST WORK\n", "-"},
        {"one argument", {"R"}, 2, earlier, "usage: gavrel ROOT LIST WORK\n", "-"},
        {"two arguments", {"R", "LIST.TXT"}, 2, earlier, "usage: gavrel ROOT LIST WORK\n", "-"},
        {"a scan root too long for its pattern", {root_too_long, "LIST.TXT", "W"}, 2, earlier,
         "usage: gavrel ROOT LIST WORK\n", "-"},
        {"a work folder too long for the report's path", {"R", "LIST.TXT", work_too_long}, 2, earlier,
         "usage: gavrel ROOT LIST WORK\n", "-"},
        {"the longest arguments that fit are used", {std::string(75, 'R'), "LIST.TXT", std::string(107, 'W')}, 2,
         earlier, "", "on a list of suspects.\n\n"},
    };
    for (const Case& c : cases) {
        FakeUpload upload("A\n");
        leave_outputs_of_an_earlier_run(*upload.work);
        fake::add_file(*upload.root, "CLEAN.EXE");
        EXPECT_EQ(fake::run(c.args), c.status) << c.what;
        std::string left;
        for (const FakeNode& node : upload.work->children) left += (left.empty() ? "" : " ") + node.name;
        EXPECT_EQ(left, c.work) << c.what;
        EXPECT_EQ(fake::errors, c.errors) << c.what;
        if (c.console_tail == "-") {
            EXPECT_EQ(fake::console, "") << c.what;
        } else {
            ASSERT_GE(fake::console.size(), c.console_tail.size()) << c.what;
            EXPECT_EQ(fake::console.substr(fake::console.size() - c.console_tail.size()), c.console_tail) << c.what;
        }
    }
}

TEST(Run, AReportLeftByAMissingListIsEmpty)
{
    FakeUpload upload("");
    EXPECT_EQ(fake::run({"R", "NOLIST.TXT", "W"}), 1);
    EXPECT_EQ(file_text("W\\Message.dat"), "");
}

TEST(Run, HelpAndVersionAloneAnswerAndTouchNothing)
{
    FakeUpload upload("");
    leave_outputs_of_an_earlier_run(*upload.work);
    EXPECT_EQ(fake::run({"--version"}), 0);
    EXPECT_EQ(fake::console, "gavrel " + std::string(GAVREL_VERSION) + "\n");
    fake::console.clear();
    EXPECT_EQ(fake::run({"--help"}), 0);
    EXPECT_EQ(fake::console.substr(0, 29), "usage: gavrel ROOT LIST WORK\n");
    EXPECT_EQ(upload.work->children.size(), 3u);
    // With three arguments "--help" is a scan root like any other.
    EXPECT_EQ(fake::run({"--help", "LIST.TXT", "W"}), 0);
    EXPECT_NE(fake::console.find("Open LIST.TXT"), std::string::npos);
}

TEST(Run, ReportThatCannotBeWrittenWholeIsKeptAndTheStatusIsTwo)
{
    FakeUpload upload("A\n");
    for (int i = 0; i < 5; i++) fake::add_file(fake::add_dir(*upload.root, "D" + std::to_string(i + 1)), "A.EXE");
    fake::write_budget = 50;
    EXPECT_EQ(upload.run(), 2);
    EXPECT_EQ(file_text("W\\Message.dat").size(), 50u);
}

TEST(NameList, CountsAndLimits)
{
    struct Case {
        std::string list;
        std::string count_line;
        int loading_lines;
    };
    std::string four_hundred, four_hundred_and_one;
    for (int i = 0; i < 400; i++) four_hundred += "N" + std::to_string(i) + "\n";
    four_hundred_and_one = four_hundred + "EXTRA\n";
    const Case cases[] = {
        {"", "(0 FileNames)", 1},
        {"A\nB\n", "(2 FileNames)", 3},
        {"A\nB", "(1 FileNames)", 2},
        {"A\nB\x1A\nC\n", "(1 FileNames)", 2},
        {"  A \t\r\n\r\n B\x0b\x0c", "(2 FileNames)", 3},
        {four_hundred, "(400 FileNames)", 400},
        {four_hundred_and_one, "(400 FileNames)", 400},
    };
    for (const Case& c : cases) {
        FakeUpload upload(c.list);
        EXPECT_EQ(upload.run(), 0);
        EXPECT_NE(fake::console.find("\nGavrel Info loaded " + c.count_line + "\n"), std::string::npos) << c.list;
        size_t lines = 0;
        for (size_t at = fake::console.find("Loading : "); at != std::string::npos;
             at = fake::console.find("Loading : ", at + 1))
            lines++;
        EXPECT_EQ(lines, size_t(c.loading_lines)) << c.list;
    }
}

TEST(NameList, LastNameWithoutLineEndStillMatchesAndLongWordsAreCut)
{
    std::string long_word = std::string(79, 'L') + "DROPPED";
    FakeUpload upload("A\n" + long_word + " B");
    fake::add_file(*upload.root, "A.EXE");
    fake::add_file(*upload.root, "B.EXE");
    fake::add_file(*upload.root, "DROPPED.EXE");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [A] found [A.EXE] (Gavrel-Report)\r\nList [B] found [B.EXE] (Gavrel-Report)\r\n");
    EXPECT_NE(fake::console.find("Loading : " + std::string(79, 'L') + " "), std::string::npos);
    // Three words were read, the last one up to the end: the cut rest is none of them.
    EXPECT_NE(fake::console.find("\nGavrel Info loaded (2 FileNames)\n"), std::string::npos);
}

TEST(NameList, EveryListedNameIsFoundWhereverItStandsInTheTable)
{
    std::string list;
    for (int i = 400; i > 0; i--) list += (i % 2 ? "name" : "NAME") + std::to_string(i) + "\n";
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
