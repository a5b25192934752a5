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

TEST(Run, MissingListEndsWithStatusOneAndLeavesAnEmptyReport)
{
    FakeUpload upload("");
    leave_outputs_of_an_earlier_run(*upload.work);
    EXPECT_EQ(fake::run({"R", "NOLIST.TXT", "W"}), 1);
    ASSERT_EQ(upload.work->children.size(), 1u);
    EXPECT_EQ(upload.work->children[0].name, "Message.dat");
    EXPECT_EQ(upload.work->children[0].data, "");
    EXPECT_EQ(fake::console.substr(fake::console.size() - 17), "Open NOLIST.TXT \n");
}

TEST(Run, ListThatIsADirectoryCannotBeOpened)
{
    FakeUpload upload("");
    EXPECT_EQ(fake::run({"R", "W", "W"}), 1);
}

TEST(Run, NothingFoundLeavesNoOutputsOfAnEarlierRun)
{
    FakeUpload upload("HACKER\n");
    leave_outputs_of_an_earlier_run(*upload.work);
    fake::add_file(*upload.root, "CLEAN.EXE");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_TRUE(upload.work->children.empty());
}

TEST(Run, MissingScanRootIsAnEmptyRun)
{
    FakeUpload upload("A\n");
    EXPECT_EQ(fake::run({"NOROOT", "LIST.TXT", "W"}), 0);
    EXPECT_EQ(fake::console.find("Scanning :"), std::string::npos);
    EXPECT_NE(fake::console.find("Gavrel Info loaded (1 FileNames)\n"), std::string::npos);
    EXPECT_TRUE(upload.work->children.empty());
}

TEST(Run, UsageOnTooFewOrTooLongArgumentsTouchesNothing)
{
    const std::string root_too_long(76, 'R');  // with "\*.*" more than 79
    const std::string work_too_long(108, 'W');  // with "\Message.dat" more than 119
    const std::vector<std::vector<std::string>> cases = {
        {"R", "LIST.TXT"}, {}, {root_too_long, "LIST.TXT", "W"}, {"R", "LIST.TXT", work_too_long}};
    for (const auto& args : cases) {
        FakeUpload upload("");
        leave_outputs_of_an_earlier_run(*upload.work);
        EXPECT_EQ(fake::run(args), 2);
        EXPECT_EQ(fake::console, "");
        EXPECT_EQ(fake::errors, "usage: gavrel ROOT LIST WORK\n");
        EXPECT_EQ(upload.work->children.size(), 3u);
    }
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

TEST(Run, LongestArgumentsThatFitAreUsed)
{
    FakeUpload upload("");
    EXPECT_EQ(fake::run({std::string(75, 'R'), "LIST.TXT", std::string(107, 'W')}), 2);  // no such work folder
    EXPECT_EQ(fake::errors, "");
}

TEST(Run, ReportThatCannotBeCreatedEndsTheRunAtOnce)
{
    FakeUpload upload("");
    EXPECT_EQ(fake::run({"R", "LIST.TXT", "NOWORK"}), 2);
    EXPECT_EQ(fake::console.find("Open"), std::string::npos);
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
