// The run sequence on the in-memory platform: the exit statuses, the
// work folder's clean-up and the report's life.
#include <gtest/gtest.h>

#include "fake_run.h"
#include "version.h"

// The spellings differ in case from the names the run itself uses, so a run that clears them must
// find them regardless of case. Their order here is the order the status table expects when they
// are left alone.
static void leave_outputs_of_an_earlier_run(FakeNode& work)
{
    fake::add_file(work, "MESSAGE.DAT", "old");
    fake::add_file(work, "file_id.diz", "old");
    fake::add_file(work, "Desc.Sdi", "old");
}

// How a run ends: its status, what is left in the work folder and what
// reached standard output and standard error.

TEST(Run, ASummaryEndsARunWatchedAtATerminal)
{
    FakeUpload upload("A\n");
    fake::add_file(*upload.root, "A.EXE");
    fake::add_file(*upload.root, "DESC.SDI", "d\n");
    // The closing summary depends on this flag; the tests that leave it unset compare the error
    // text exactly and find no summary. The four entries counted are ".", "..", A.EXE and
    // DESC.SDI.
    fake::error_is_terminal = true;
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(fake::errors,
              "gavrel: R\\A.EXE: listed as A\n"
              "gavrel: 4 entries scanned, 1 line reported, 1 description copied; status 0: the whole tree was "
              "scanned\n");
}

// The root holds a match and a description, yet all counts are zero: without its list the run ends
// before the tree is walked. Zero also takes the plural forms, where the test above has "1 line"
// and "1 description".
TEST(Run, TheSummaryOfARunWithoutItsListCountsNothing)
{
    FakeUpload upload("A\n");
    fake::add_file(*upload.root, "A.EXE");
    fake::add_file(*upload.root, "DESC.SDI", "d\n");
    fake::error_is_terminal = true;
    EXPECT_EQ(fake::run({"R", "NOLIST.TXT", "W"}), 1);
    EXPECT_EQ(fake::errors,
              "gavrel: NOLIST.TXT: cannot open the list: the fake platform said no\n"
              "gavrel: 0 entries scanned, 0 lines reported, 0 descriptions copied; status 1: the list can't be "
              "opened\n");
}

TEST(Run, StatusesAndWhatEachRunLeaves)
{
    // 76 characters and the 4 of the pattern make 80, one too many; the case with 75 makes 79 and
    // is accepted.
    const std::string root_too_long(76, 'R');   // with "\*.*" more than 79
    // 108 characters and the 12 of the report's name make 120; 107 make 119 and pass the length
    // check, so that case fails only later, when the report can't be created.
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
    // The cases show how far a run got. Bad arguments print nothing to standard output and leave
    // the earlier outputs alone. A report that can't be created stops the run after the banner. A
    // missing list leaves the new, empty report. A missing scan root is noticed only after the
    // list was loaded, and the empty report is then removed. Paths are compared without regard to
    // case, as "r" against "R" shows.
    const Case cases[] = {
        {"a missing list: status 1, an empty report stays, the earlier outputs are gone",
         {"R", "NOLIST.TXT", "W"}, 1, "Message.dat",
         "gavrel: NOLIST.TXT: cannot open the list: the fake platform said no\n", "Open NOLIST.TXT \n"},
        {"a list that is a folder can't be opened", {"R", "W", "W"}, 1, "Message.dat",
         "gavrel: W: cannot open the list: the fake platform said no\n", "Open W \n"},
        {"nothing found leaves no output", {"R", "LIST.TXT", "W"}, 0, "", "", "CLEAN.EXE                 \r"},
        {"a missing scan root is no clean upload", {"NOROOT", "LIST.TXT", "W"}, 2, "",
         "gavrel: NOROOT: cannot read the scan root: the fake platform said no\n",
         "\nGavrel Info loaded (1 FileNames)\n"},
        {"a scan root that is a file is no clean upload", {"LIST.TXT", "LIST.TXT", "W"}, 2, "",
         "gavrel: LIST.TXT: cannot read the scan root: the fake platform said no\n",
         "\nGavrel Info loaded (1 FileNames)\n"},
        {"an empty scan root is no clean upload", {"", "LIST.TXT", "W"}, 2, "",
         "gavrel: : cannot read the scan root: the fake platform said no\n",
         "\nGavrel Info loaded (1 FileNames)\n"},
        {"a report that can't be created ends the run before the list", {"R", "LIST.TXT", "NOWORK"}, 2, earlier,
         "gavrel: NOWORK\\Message.dat: cannot create the report: the fake platform said no\n",
         "on a list of suspects.\n\n"},
        {"no arguments", {}, 2, earlier, "usage: gavrel ROOT LIST WORK\n", "-"},
        {"one argument", {"R"}, 2, earlier, "usage: gavrel ROOT LIST WORK\n", "-"},
        {"two arguments", {"R", "LIST.TXT"}, 2, earlier, "usage: gavrel ROOT LIST WORK\n", "-"},
        {"a scan root too long for its pattern", {root_too_long, "LIST.TXT", "W"}, 2, earlier,
         "gavrel: " + root_too_long + ": the scan root's path is too long\n", "-"},
        {"a work folder too long for the report's path", {"R", "LIST.TXT", work_too_long}, 2, earlier,
         "gavrel: " + work_too_long + ": the work folder's path is too long\n", "-"},
        {"the longest arguments that fit are used", {std::string(75, 'R'), "LIST.TXT", std::string(107, 'W')}, 2,
         earlier, "gavrel: " + std::string(107, 'W') + "\\Message.dat: cannot create the report: the fake platform said no\n",
         "on a list of suspects.\n\n"},
        {"a list that is the report in the work folder", {"R", "W\\message.dat", "W"}, 2, earlier,
         "gavrel: W\\message.dat: the list is one of the outputs the run writes into the work folder\n", "-"},
        {"a list that is a description copy in the work folder", {"R", "w\\File_Id.Diz", "W"}, 2, earlier,
         "gavrel: w\\File_Id.Diz: the list is one of the outputs the run writes into the work folder\n", "-"},
        {"a work folder that is the scan root", {"R", "LIST.TXT", "r"}, 2, earlier,
         "gavrel: r: the work folder lies in the scan root: the run would change the upload\n", "-"},
        {"a work folder inside the scan root", {"R", "LIST.TXT", "R\\SUB"}, 2, earlier,
         "gavrel: R\\SUB: the work folder lies in the scan root: the run would change the upload\n", "-"},
    };
    for (const Case& c : cases) {
        FakeUpload upload("A\n");
        leave_outputs_of_an_earlier_run(*upload.work);
        // Its base name is CLEAN, which the list's only name, A, does not match, so a complete run
        // finds nothing and leaves no report.
        fake::add_file(*upload.root, "CLEAN.EXE");
        EXPECT_EQ(fake::run(c.args), c.status) << c.what;
        std::string left;
        for (const FakeNode& node : upload.work->children) left += (left.empty() ? "" : " ") + node.name;
        EXPECT_EQ(left, c.work) << c.what;
        EXPECT_EQ(fake::errors, c.errors) << c.what;
        if (c.console_tail == "-") {
            EXPECT_EQ(fake::console, "") << c.what;
        } else {
            // Needed before the subtraction below: with a shorter console the unsigned difference
            // would wrap to a huge start and substr would throw.
            ASSERT_GE(fake::console.size(), c.console_tail.size()) << c.what;
            EXPECT_EQ(fake::console.substr(fake::console.size() - c.console_tail.size()), c.console_tail) << c.what;
        }
    }
}

TEST(Run, AReportLeftByAMissingListIsEmpty)
{
    FakeUpload upload("");
    EXPECT_EQ(fake::run({"R", "NOLIST.TXT", "W"}), 1);
    // An empty string means the report exists with nothing in it; for an absent file file_text
    // gives "<missing>".
    EXPECT_EQ(file_text("W\\Message.dat"), "");
}

TEST(Run, HelpAndVersionAloneAnswerAndTouchNothing)
{
    FakeUpload upload("");
    leave_outputs_of_an_earlier_run(*upload.work);
    EXPECT_EQ(fake::run({"--version"}), 0);
    EXPECT_EQ(fake::console, "gavrel " + std::string(GAVREL_VERSION) + "\n");
    // Emptied so that the check of the help text starts at the help's own first character.
    fake::console.clear();
    EXPECT_EQ(fake::run({"--help"}), 0);
    // 29 characters are exactly the usage line with its line end; the text after it is left
    // unchecked.
    EXPECT_EQ(fake::console.substr(0, 29), "usage: gavrel ROOT LIST WORK\n");
    // Checked before the next run, because that one has a valid work folder and clears the earlier
    // outputs from it.
    EXPECT_EQ(upload.work->children.size(), 3u);
    // With three arguments "--help" is a scan root like any other.
    EXPECT_EQ(fake::run({"--help", "LIST.TXT", "W"}), 2);  // no such scan root
    EXPECT_NE(fake::console.find("Open LIST.TXT"), std::string::npos);
}

TEST(Run, ReportThatCannotBeWrittenWholeIsKeptAndTheStatusIsTwo)
{
    FakeUpload upload("A\n");
    // Five folders with one match each would give five report lines of 40 bytes, 200 in all.
    for (int i = 0; i < 5; i++) fake::add_file(fake::add_dir(*upload.root, "D" + std::to_string(i + 1)), "A.EXE");
    // Room for the first line and 10 bytes of the second. The cut report must stay at that size
    // and not be removed, as it still holds a find.
    fake::write_budget = 50;
    EXPECT_EQ(upload.run(), 2);
    EXPECT_EQ(file_text("W\\Message.dat").size(), 50u);
}

// A run the keyboard broke into is never complete, even one whose calls
// all looked fine; the report is finished as in any run, and the break is
// told on standard error.
TEST(Run, RunBrokenAtTheKeyboardKeepsItsReportAndEndsWithStatusTwo)
{
    // One entry matches and one does not, because a broken run treats its report like any other:
    // kept with its line after a find, gone when nothing was found.
    for (const char* entry : {"A.EXE", "QQ.EXE"}) {
        FakeUpload upload("A\n");
        fake::add_file(*upload.root, entry);
        fake::interrupted = true;
        EXPECT_EQ(upload.run(), 2) << entry;
        const std::string report = file_text("W\\Message.dat");
        if (entry[0] == 'A') EXPECT_EQ(report, "List [A] found [A.EXE] (Gavrel-Report)\r\n");
        else EXPECT_EQ(report, "<missing>");
        // Only searched for, not compared whole, since the run with A.EXE also tells its find on
        // standard error.
        EXPECT_NE(fake::errors.find("R: the scan was broken off at the keyboard\n"), std::string::npos) << fake::errors;
    }
}

TEST(Run, TreeNotReadWholeKeepsWhatWasFoundAndEndsWithStatusTwoAndAReason)
{
    FakeUpload upload("HACKER\n");
    fake::add_file(*upload.root, "HACKER.EXE");
    // A failure makes the status 2, whether it concerns the root or something below it; a warning
    // on its own leaves it at 0, as the next test shows. The expected text fixes the order: finds
    // first, then failures, then warnings.
    fake::tree_read_failures = {{"R", "cut short"}, {"R\\IN.ZIP", "damaged"}};
    fake::tree_read_warnings = {{"R\\IN.ZIP\\X.EXE", "encrypted"}};
    EXPECT_EQ(upload.run(), 2);
    EXPECT_EQ(fake::errors, "gavrel: R\\HACKER.EXE: listed as HACKER\ngavrel: R: cut short\ngavrel: R\\IN.ZIP: damaged\n"
                            "gavrel: R\\IN.ZIP\\X.EXE: encrypted\n");
    EXPECT_EQ(file_text("W\\Message.dat"), "List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n");
}

TEST(Run, WarningsAboutTheTreeAreToldAndLeaveTheScanWhole)
{
    FakeUpload upload("HACKER\n");
    fake::add_file(*upload.root, "CLEAN.EXE");
    fake::tree_read_warnings = {{"R\\IN.ZIP\\FILE_ID.DIZ", "not copied: encrypted"}};
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(fake::errors, "gavrel: R\\IN.ZIP\\FILE_ID.DIZ: not copied: encrypted\n");
}

TEST(Run, TheOutputsOfAnEarlierRunGoBeforeAnythingIsCreatedAndTheListIsReadAfter)
{
    FakeUpload upload("A\n");
    leave_outputs_of_an_earlier_run(*upload.work);
    fake::add_file(*upload.root, "A.EXE");
    fake::add_file(*upload.root, "DESC.SDI", "d\n");
    EXPECT_EQ(upload.run(), 0);
    std::vector<std::string> before_the_walk;
    for (const std::string& action : fake::actions) {
        // rfind with position 0 matches only at the start of the string, so this stops at the
        // first search and keeps what the run did before walking the tree.
        if (action.rfind("search", 0) == 0) break;
        before_the_walk.push_back(action);
    }
    // The order matters: the old outputs go first, so no run can leave a stale one behind, and the
    // report is created before the list is opened, which is why a missing list still leaves an
    // empty report.
    EXPECT_EQ(before_the_walk, (std::vector<std::string>{"remove W\\Message.dat", "remove W\\FILE_ID.DIZ",
                                                         "remove W\\DESC.SDI", "create W\\Message.dat",
                                                         "open list LIST.TXT"}));
}
