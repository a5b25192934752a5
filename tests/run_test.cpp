// The run sequence on the in-memory platform: the exit statuses, the
// work folder's clean-up and the report's life.
#include <gtest/gtest.h>

#include "fake_run.h"
#include "version.h"

// The names are spelt in another case than the run's own Message.dat, FILE_ID.DIZ and DESC.SDI, so
// they go away only if the removal ignores case. Where a run must not touch them, the odd spelling
// shows that they are still the old files.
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
    fake::error_is_terminal = true;
    EXPECT_EQ(upload.run(), 0);
    // The four entries are "." and ".." of the root and its two files: the dot entries count as
    // scanned. The singular "1 line" and "1 description" are checked here, the plurals in the next
    // test.
    EXPECT_EQ(fake::errors,
              "gavrel: R\\A.EXE: listed as A\n"
              "gavrel: 4 entries scanned, 1 line reported, 1 description copied; status 0: the whole tree was "
              "scanned\n");
}

TEST(Run, TheSummaryOfARunWithoutItsListCountsNothing)
{
    FakeUpload upload("A\n");
    fake::add_file(*upload.root, "A.EXE");
    fake::add_file(*upload.root, "DESC.SDI", "d\n");
    fake::error_is_terminal = true;
    // The root holds a file and a description that a scan would count, so the zeros show that the
    // run ended before its walk.
    EXPECT_EQ(fake::run({"R", "NOLIST.TXT", "W"}), 1);
    EXPECT_EQ(fake::errors,
              "gavrel: NOLIST.TXT: cannot open the list: the fake platform said no\n"
              "gavrel: 0 entries scanned, 0 lines reported, 0 descriptions copied; status 1: the list can't be "
              "opened\n");
}

TEST(Run, StatusesAndWhatEachRunLeaves)
{
    // The pattern adds 4 characters, so 76 gives 80, one too many. The case with 75 letters gives
    // 79 and gets past this check.
    const std::string root_too_long(76, 'R');   // with "\*.*" more than 79
    // The report's name adds 12 characters, so 108 gives 120, one too many. With 107 the path has
    // 119 and is tried, and the run fails only because no such folder exists.
    const std::string work_too_long(108, 'W');  // with "\Message.dat" more than 119
    // These are the earlier outputs in the order they were added. A case that expects them shows
    // that the run ended without touching the work folder.
    const std::string earlier = "MESSAGE.DAT file_id.diz Desc.Sdi";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string work;  // names left in W, in their order; or the earlier run's outputs
        std::string errors;
        std::string console_tail;  // how standard output ends; "-" for nothing at all
    };
    // The cases follow the order of a run. Arguments are judged first, while nothing has been
    // changed; then the old outputs go, the report is created, the list is opened and the root is
    // read. That is why a missing list leaves a new, empty report, while a missing root leaves no
    // output at all.
    const Case cases[] = {
        {"a missing list: status 1, an empty report stays, the earlier outputs are gone",
         {"R", "NOLIST.TXT", "W"}, 1, "Message.dat",
         "gavrel: NOLIST.TXT: cannot open the list: the fake platform said no\n", "Open NOLIST.TXT \n"},
        {"a list that is a folder can't be opened", {"R", "W", "W"}, 1, "Message.dat",
         "gavrel: W: cannot open the list: the fake platform said no\n", "Open W \n"},
        {"nothing found leaves no output", {"R", "LIST.TXT", "W"}, 0, "", "", "CLEAN.EXE\n"},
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
        // Each case needs a new upload, because a run changes the work folder. CLEAN.EXE does not
        // match the list's only name, so no case has a find.
        FakeUpload upload("A\n");
        leave_outputs_of_an_earlier_run(*upload.work);
        fake::add_file(*upload.root, "CLEAN.EXE");
        EXPECT_EQ(fake::run(c.args), c.status) << c.what;
        std::string left;
        // Names are joined with single blanks in stored order, so an extra file, a missing one or
        // a changed spelling all show in one comparison.
        for (const FakeNode& node : upload.work->children) left += (left.empty() ? "" : " ") + node.name;
        EXPECT_EQ(left, c.work) << c.what;
        EXPECT_EQ(fake::errors, c.errors) << c.what;
        if (c.console_tail == "-") {
            EXPECT_EQ(fake::console, "") << c.what;
        } else {
            // A shorter console must stop the test here: the subtraction below would wrap around
            // and substr would throw.
            ASSERT_GE(fake::console.size(), c.console_tail.size()) << c.what;
            EXPECT_EQ(fake::console.substr(fake::console.size() - c.console_tail.size()), c.console_tail) << c.what;
        }
    }
}

TEST(Run, AReportLeftByAMissingListIsEmpty)
{
    FakeUpload upload("");
    EXPECT_EQ(fake::run({"R", "NOLIST.TXT", "W"}), 1);
    // The text is empty and not "<missing>": the report is created before the list is opened, and
    // the failure leaves it there.
    EXPECT_EQ(file_text("W\\Message.dat"), "");
}

TEST(Run, HelpAndVersionAnswerAndTouchNothing)
{
    const std::string version = "gavrel " + std::string(GAVREL_VERSION) + "\n";
    const std::string help = "usage: gavrel [OPTIONS] ROOT LIST WORK\n";
    struct Case {
        std::vector<std::string> args;
        bool switches;  // the host takes "/?"
        int status;
        // Only the beginning of the output is compared, as the help is long. An empty value is
        // stricter: standard output must then hold nothing.
        std::string console_head;
        std::string errors;
    };
    // Help wins even when three good arguments follow it, as in the case with -q. After "--" the
    // word --help is an ordinary argument, so the run has one of the three it needs and answers
    // with the usage line.
    const Case cases[] = {
        {{"--version"}, true, 0, version, ""},
        {{"-V"}, false, 0, version, ""},
        {{"--help"}, false, 0, help, ""},
        {{"-h"}, true, 0, help, ""},
        {{"/?"}, true, 0, help, ""},
        {{"-q", "--help", "R", "LIST.TXT", "W"}, false, 0, help, ""},
        // Where the host takes no switches, "/?" is a scan root.
        {{"/?"}, false, 2, "", "usage: gavrel ROOT LIST WORK\n"},
        {{"-x", "R", "LIST.TXT", "W"}, false, 2, "", "gavrel: -x: no such option; gavrel --help lists them\n"},
        {{"--quiet=yes", "R", "LIST.TXT", "W"}, false, 2, "",
         "gavrel: --quiet=yes: no such option; gavrel --help lists them\n"},
        {{"/Z", "R", "LIST.TXT", "W"}, true, 2, "", "gavrel: /Z: no such option; gavrel --help lists them\n"},
        {{"--finds"}, false, 2, "", "gavrel: --finds: the option needs a file\n"},
        {{"--finds="}, false, 2, "", "gavrel: --finds=: the option needs a file\n"},
        {{"--", "--help"}, false, 2, "", "usage: gavrel ROOT LIST WORK\n"},
    };
    for (const Case& c : cases) {
        FakeUpload upload("");
        leave_outputs_of_an_earlier_run(*upload.work);
        fake::host.takes_switches = c.switches;
        EXPECT_EQ(fake::run(c.args), c.status) << c.args[0];
        EXPECT_EQ(fake::console.substr(0, c.console_head.size()), c.console_head) << c.args[0];
        if (c.console_head.empty()) {
            EXPECT_EQ(fake::console, "") << c.args[0];
        }
        EXPECT_EQ(fake::errors, c.errors) << c.args[0];
        // The three old outputs are still there, so neither an answer nor a refused option starts
        // the clean-up that a real run begins with.
        EXPECT_EQ(upload.work->children.size(), 3u) << c.args[0];
    }
}

TEST(Run, TheHelpIsRightForItsHost)
{
    FakeUpload upload("");
    EXPECT_EQ(fake::run({"--help"}), 0);
    // The text is copied because the console is cleared before the second run.
    const std::string on_dos = fake::console;
    EXPECT_NE(on_dos.find("WORK\\Message.dat"), std::string::npos);
    EXPECT_NE(on_dos.find("  /?"), std::string::npos);
    // The help must not offer what its host can't do: no archives here, and no "/?" on the other
    // host below.
    EXPECT_EQ(on_dos.find("archive"), std::string::npos);
    for (const char* status : {"Exit status: 0 scanned whole", "1 LIST can't be opened", "2 not scanned whole"}) EXPECT_NE(on_dos.find(status), std::string::npos);
    fake::console.clear();
    fake::host = {0, 1, 0};
    EXPECT_EQ(fake::run({"--help"}), 0);
    EXPECT_NE(fake::console.find("ROOT may be an archive"), std::string::npos);
    EXPECT_EQ(fake::console.find("/?"), std::string::npos);
}

TEST(Run, OptionsBeforeTheThreeArgumentsChangeTheRun)
{
    FakeUpload upload("A\n");
    fake::add_file(*upload.root, "A.EXE");
    // The folder lies beside R on the drive, and its file has another extension, so the report
    // tells which of the two roots was scanned.
    fake::add_file(fake::add_dir(fake::drive(), "-R"), "A.COM");
    // Quiet: the lines around the progress stay.
    EXPECT_EQ(fake::run({"-q", "R", "LIST.TXT", "W"}), 0);
    EXPECT_EQ(fake::console.find("Loading :"), std::string::npos);
    EXPECT_EQ(fake::console.find("Scanning :"), std::string::npos);
    // The two lines are searched for as one text, which also proves that nothing was printed
    // between them.
    EXPECT_NE(fake::console.find("Open LIST.TXT \nGavrel Info loaded (1 FileNames)\n"), std::string::npos);
    EXPECT_EQ(file_text("W\\Message.dat"), "List [A] found [A.EXE] (Gavrel-Report)\r\n");
    // "--" ends the options: a root that begins with "-".
    fake::console.clear();
    EXPECT_EQ(fake::run({"--", "-R", "LIST.TXT", "W"}), 0);
    EXPECT_EQ(scanned(), (std::vector<std::string>{"-R\\.", "-R\\..", "-R\\A.COM"}));
    // The line about A.EXE from the first run is gone: the second run starts its report afresh.
    EXPECT_EQ(file_text("W\\Message.dat"), "List [A] found [A.COM] (Gavrel-Report)\r\n");
}

TEST(Run, ReportThatCannotBeWrittenWholeIsKeptAndTheStatusIsTwo)
{
    FakeUpload upload("A\n");
    // Each find makes a line of 40 bytes, so the whole report would need 200. A budget of 50 runs
    // out 10 bytes into the second line.
    for (int i = 0; i < 5; i++) fake::add_file(fake::add_dir(*upload.root, "D" + std::to_string(i + 1)), "A.EXE");
    fake::write_budget = 50;
    EXPECT_EQ(upload.run(), 2);
    // The part that was written is kept to the last byte, though it ends in the middle of a line;
    // status 2 tells that it is incomplete.
    EXPECT_EQ(file_text("W\\Message.dat").size(), 50u);
}

// A run the keyboard broke into is never complete, even one whose calls
// all looked fine; the report is finished as in any run, and the break is
// told on standard error.
TEST(Run, RunBrokenAtTheKeyboardKeepsItsReportAndEndsWithStatusTwo)
{
    // One entry is on the list and the other isn't. Without a find the report is removed even
    // after a break, so only the status and the message tell that run from a complete one.
    for (const char* entry : {"A.EXE", "QQ.EXE"}) {
        FakeUpload upload("A\n");
        fake::add_file(*upload.root, entry);
        fake::interrupted = true;
        EXPECT_EQ(upload.run(), 2) << entry;
        const std::string report = file_text("W\\Message.dat");
        if (entry[0] == 'A') EXPECT_EQ(report, "List [A] found [A.EXE] (Gavrel-Report)\r\n");
        else EXPECT_EQ(report, "<missing>");
        // The message is searched for and not compared whole, because the run with A.EXE also
        // writes its find to standard error.
        EXPECT_NE(fake::errors.find("R: the scan was broken off at the keyboard\n"), std::string::npos) << fake::errors;
    }
}

TEST(Run, TreeNotReadWholeKeepsWhatWasFoundAndEndsWithStatusTwoAndAReason)
{
    FakeUpload upload("HACKER\n");
    fake::add_file(*upload.root, "HACKER.EXE");
    // The failures alone bring status 2; the next test has only a warning and expects 0. The
    // messages come after the finds, failures before warnings, each with its path in front.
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
    // The text is compared whole below, so the warning must appear just once and with nothing
    // added about the status.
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
    // The walk starts with the first search, so the actions before it are the preparation. Their
    // order matters: the old outputs go before the list is opened, so a run that fails there
    // leaves no earlier finds to be taken for its own.
    std::vector<std::string> before_the_walk;
    for (const std::string& action : fake::actions) {
        // Finding "search" backwards from position 0 can match only at the start, so this tests
        // for a prefix.
        if (action.rfind("search", 0) == 0) break;
        before_the_walk.push_back(action);
    }
    EXPECT_EQ(before_the_walk, (std::vector<std::string>{"remove W\\Message.dat", "remove W\\FILE_ID.DIZ",
                                                         "remove W\\DESC.SDI", "create W\\Message.dat",
                                                         "open list LIST.TXT"}));
}

// At a terminal each progress line is rewritten in place, as wide as the
// one it replaces at least; anywhere else each is a line of its own.
TEST(Run, ProgressLinesAtATerminalAndInALog)
{
    // The widest padding cut from this is 33 blanks, so 40 are enough.
    const std::string blanks(40, ' ');
    struct Case {
        bool terminal;
        std::string console;  // after the "Open" line
    };
    // The padding is at least the usual number of blanks, and more where the line before was
    // wider. After a line of 51 columns, the 18 of "Scanning : R\A.EXE" need 33 blanks; with only
    // 17, the end of the longer path would stay on the screen.
    const Case cases[] = {
        {false,
         "Loading : LONGNAME\nLoading : A\nLoading : \nGavrel Info loaded (2 FileNames)\n"
         "Scanning : R\\.\nScanning : R\\..\nScanning : R\\LONGFOLD\\.\nScanning : R\\LONGFOLD\\..\n"
         "Scanning : R\\LONGFOLD\\LONGNAME.TXT\nScanning : R\\A.EXE\n"},
        // Widths: 18 + 24 = 42, then 42 and 42; 14 + 17 = 31, 32, 39, 40, 51, and 51 for R\A.EXE.
        {true,
         "Loading : LONGNAME" + blanks.substr(0, 24) + "\rLoading : A" + blanks.substr(0, 31) + "\rLoading : " +
             blanks.substr(0, 32) + "\r\nGavrel Info loaded (2 FileNames)\n" + "Scanning : R\\." +
             blanks.substr(0, 17) + "\rScanning : R\\.." + blanks.substr(0, 17) + "\rScanning : R\\LONGFOLD\\." +
             blanks.substr(0, 17) + "\rScanning : R\\LONGFOLD\\.." + blanks.substr(0, 17) +
             "\rScanning : R\\LONGFOLD\\LONGNAME.TXT" + blanks.substr(0, 17) + "\rScanning : R\\A.EXE" +
             blanks.substr(0, 33) + "\r"},
    };
    for (const Case& c : cases) {
        // The line end after A gives a third, empty word, which is why both consoles show a
        // "Loading : " line without a name.
        FakeUpload upload("LONGNAME\nA\n");
        fake::add_file(fake::add_dir(*upload.root, "LONGFOLD"), "LONGNAME.TXT");
        fake::add_file(*upload.root, "A.EXE");
        fake::output_is_terminal = c.terminal;
        EXPECT_EQ(upload.run(), 0);
        const std::string open = "Open LIST.TXT \n";
        size_t after = fake::console.find(open);
        // Without the "Open" line, the position would be the largest value and the sum below would
        // wrap.
        ASSERT_NE(after, std::string::npos);
        EXPECT_EQ(fake::console.substr(after + open.size()), c.console) << c.terminal;
    }
}

TEST(Run, TheFindsFileHoldsEachFindWithItsPathInTheOrderFound)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        struct host_traits host;
        int status;
        std::string finds;  // the finds file's content, "<missing>" for none
        std::string errors;  // the lines that are not finds
    };
    const struct host_traits dos = {1, 0, 1};
    const struct host_traits linux = {0, 1, 0};
    // Each line holds the listed name, the entry's name and its path, with tabs between. TOOL
    // comes first although the list begins with A: SUB was added first, and a folder is walked
    // through as soon as it is met.
    const std::string both = "TOOL\tTOOL.COM\tR\\SUB\\TOOL.COM\r\nA\tA.EXE\tR\\A.EXE\r\n";
    // The refused cases are as much about what stays: the list keeps its text "A TOOL", and no
    // file appears in the upload or in place of the report.
    const Case cases[] = {
        {"after the option", {"--finds", "FINDS.TXT", "R", "LIST.TXT", "W"}, dos, 0, both, ""},
        {"after =, its lines ended as the host ends them", {"--finds=W\\F.TXT", "R", "LIST.TXT", "W"}, linux, 0,
         "TOOL\tTOOL.COM\tR\\SUB\\TOOL.COM\nA\tA.EXE\tR\\A.EXE\n", ""},
        {"the list is not read as the finds file", {"--finds", "LIST.TXT", "R", "LIST.TXT", "W"}, dos, 2, "A TOOL",
         "gavrel: LIST.TXT: the finds file is the list\n"},
        {"a finds file in the scan root would change the upload", {"--finds", "R\\SUB\\F.TXT", "R", "LIST.TXT", "W"},
         dos, 2, "<missing>", "gavrel: R\\SUB\\F.TXT: the finds file lies in the scan root: the run would change the upload\n"},
        {"a finds file that is the report", {"--finds", "W\\MESSAGE.DAT", "R", "LIST.TXT", "W"}, dos, 2, "<missing>",
         "gavrel: W\\MESSAGE.DAT: the finds file is one of the outputs the run writes into the work folder\n"},
        {"a finds file that can't be created", {"--finds", "NOWHERE\\F.TXT", "R", "LIST.TXT", "W"}, dos, 2,
         "<missing>", "gavrel: NOWHERE\\F.TXT: cannot create the finds file: the fake platform said no\n"},
    };
    for (const Case& c : cases) {
        // The list has no line end, so TOOL is its unended last word, which must still match.
        FakeUpload upload("A TOOL");
        fake::add_file(fake::add_dir(*upload.root, "SUB"), "TOOL.COM");
        fake::add_file(*upload.root, "A.EXE");
        fake::host = c.host;
        EXPECT_EQ(fake::run(c.args), c.status) << c.what;
        // The file is named either by the second argument or by what follows "--finds=", which has
        // 8 characters.
        const std::string& finds = c.args[0] == "--finds" ? c.args[1] : c.args[0].substr(8);
        EXPECT_EQ(file_text(finds), c.finds) << c.what;
        EXPECT_EQ(errors_but_finds(), c.errors) << c.what;
    }
    // Nothing found: the finds file is there, and empty.
    FakeUpload clean("NONE\n");
    EXPECT_EQ(fake::run({"--finds", "F.TXT", "R", "LIST.TXT", "W"}), 0);
    // Unlike the report, which goes away when nothing was found, the finds file stays: a reader
    // can tell "no finds" from "no run".
    EXPECT_EQ(file_text("F.TXT"), "");
}
