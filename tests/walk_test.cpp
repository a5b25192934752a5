// The walk, the matching and the capture on trees a real disk can't show:
// attribute bits, hidden entries, searches that fail, the MS-DOS limits.
#include <gtest/gtest.h>

#include "fake_run.h"

using Lines = std::vector<std::string>;

TEST(Walk, EntersDirectoriesWhateverTheirOtherBits)
{
    FakeUpload upload("X\nY\n");
    fake::add_file(fake::add_dir(*upload.root, "ARCH", 0x30), "X.EXE");
    fake::add_file(fake::add_dir(*upload.root, "RDONLY", 0x11), "Y.EXE");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(scanned(), (Lines{"R\\.", "R\\..", "R\\ARCH\\.", "R\\ARCH\\..", "R\\ARCH\\X.EXE", "R\\RDONLY\\.",
                                "R\\RDONLY\\..", "R\\RDONLY\\Y.EXE"}));
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [X] found [X.EXE] (Gavrel-Report)\r\nList [Y] found [Y.EXE] (Gavrel-Report)\r\n");
}

TEST(Walk, NeverSeesHiddenOrSystemEntries)
{
    FakeUpload upload("H\nS\nHD\nIN\n");
    fake::add_file(*upload.root, "H.EXE", "", 0x22);
    fake::add_file(*upload.root, "S.EXE", "", 0x24);
    fake::add_file(fake::add_dir(*upload.root, "HD", 0x12), "IN.EXE");
    fake::add_file(*upload.root, "OK.TXT");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(scanned(), (Lines{"R\\.", "R\\..", "R\\OK.TXT"}));
    EXPECT_EQ(file_text("W\\Message.dat"), "<missing>");
}

TEST(Walk, SubdirectoryWhoseSearchFailsIsHandledOnceAndTheWalkGoesOn)
{
    FakeUpload upload("BAD\nC\n");
    fake::add_file(*upload.root, "A.EXE");
    fake::add_dir(*upload.root, "BAD").search_fails = true;
    fake::add_file(*upload.root, "C.EXE");
    EXPECT_EQ(upload.run(), 2);
    EXPECT_EQ(scanned(), (Lines{"R\\.", "R\\..", "R\\A.EXE", "R\\BAD", "R\\C.EXE"}));
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [BAD] found [BAD] (Gavrel-Report)\r\nList [C] found [C.EXE] (Gavrel-Report)\r\n");
}

TEST(Walk, EmptySubdirectoryAndClimbingTwoLevelsAtOnce)
{
    FakeUpload upload("");
    fake::add_dir(*upload.root, "EMPTY");
    FakeNode& outer = fake::add_dir(*upload.root, "P");
    fake::add_file(fake::add_dir(outer, "Q"), "F.EXE");
    fake::add_file(*upload.root, "LAST.EXE");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(scanned(), (Lines{"R\\.", "R\\..", "R\\EMPTY\\.", "R\\EMPTY\\..", "R\\P\\.", "R\\P\\..",
                                "R\\P\\Q\\.", "R\\P\\Q\\..", "R\\P\\Q\\F.EXE", "R\\LAST.EXE"}));
}

TEST(Walk, DoesNotEnterAPathThatWouldNotFitAndGoesOn)
{
    FakeUpload upload("");
    // "R" and seven "\DIRNAME8" make 64 characters; two more would need 82
    // with "\*.*", more than a level path holds.
    FakeNode* dir = upload.root;
    for (int i = 0; i < 7; i++) dir = &fake::add_dir(*dir, "DIRNAME8");
    FakeNode& fits = fake::add_dir(*dir, "AB");
    fake::add_dir(fits, "TOOLONG1");
    fake::add_file(*dir, "AFTER.TXT");
    EXPECT_EQ(upload.run(), 2);
    Lines lines = scanned();
    std::string base = "R";
    for (int i = 0; i < 7; i++) base += "\\DIRNAME8";
    EXPECT_NE(std::find(lines.begin(), lines.end(), base + "\\AB\\TOOLONG1"), lines.end());
    EXPECT_EQ(lines.back(), base + "\\AFTER.TXT");
}

TEST(Capture, RootDescriptionWinsOverOneTheWalkMeetsFirst)
{
    FakeUpload upload("");
    fake::add_file(fake::add_dir(*upload.root, "A"), "FILE_ID.DIZ", "from A\n");
    fake::add_file(*upload.root, "FILE_ID.DIZ", "from root\n");
    fake::add_file(fake::add_dir(*upload.root, "B"), "desc.sdi", "first\r\nsdi\x1A after");
    fake::add_file(fake::add_dir(*upload.root, "C"), "DESC.SDI", "second\n");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(file_text("W\\FILE_ID.DIZ"), "from root\r\n");
    EXPECT_EQ(file_text("W\\DESC.SDI"), "first\r\nsdi");
}

TEST(Capture, AFolderNamedLikeADescriptionInTheRootTakesItsTurnAndGivesNoCopy)
{
    FakeUpload upload("");
    // The root's own entries all go through the check, folders too.
    fake::add_dir(*upload.root, "FILE_ID.DIZ", 0x30);
    fake::add_file(fake::add_dir(*upload.root, "SUB"), "FILE_ID.DIZ", "later\n");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(fake::find("W\\FILE_ID.DIZ"), nullptr);
}

TEST(Capture, AFolderNamedLikeADescriptionBelowTheRootIsEnteredNotTaken)
{
    FakeUpload upload("");
    FakeNode& first = fake::add_dir(*upload.root, "A");
    fake::add_file(fake::add_dir(first, "FILE_ID.DIZ", 0x30), "INSIDE.TXT");
    fake::add_file(fake::add_dir(*upload.root, "B"), "FILE_ID.DIZ", "later\n");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(scanned()[4], "R\\A\\FILE_ID.DIZ\\.");
    EXPECT_EQ(file_text("W\\FILE_ID.DIZ"), "later\r\n");
}

TEST(Capture, ACopyThatCannotBeWrittenWholeIsRemoved)
{
    for (const char* name : {"FILE_ID.DIZ", "DESC.SDI"}) {
        FakeUpload upload("");
        fake::add_file(*upload.root, name, std::string(100, 'x'));
        fake::write_budget = 40;
        EXPECT_EQ(upload.run(), 2) << name;
        EXPECT_EQ(fake::find(std::string("W\\") + name), nullptr) << name;
    }
}

TEST(Capture, ADescriptionWhoseReadFailsLeavesNoCopyAndTheStatusIsTwo)
{
    for (const char* name : {"FILE_ID.DIZ", "DESC.SDI"}) {
        FakeUpload upload("A\n");
        fake::add_file(*upload.root, "A.EXE");
        fake::add_file(*upload.root, name, std::string(10000, 'x'));
        fake::read_fails_after = 4096;  // a failing disk, after the first 4 KiB
        EXPECT_EQ(upload.run(), 2) << name;
        EXPECT_EQ(fake::find(std::string("W\\") + name), nullptr) << name;
        EXPECT_EQ(fake::errors, std::string("gavrel: R\\") + name +
                                    ": the description could not be read whole: the fake platform said no\n"
                                    "gavrel: R\\A.EXE: listed as A\n")
            << name;
        EXPECT_EQ(file_text("W\\Message.dat"), "List [A] found [A.EXE] (Gavrel-Report)\r\n") << name;
    }
}

TEST(Capture, ADescriptionThatIsNoRegularFileTakesItsTurnAndGivesNoCopy)
{
    FakeUpload upload("FILE_ID\n");
    fake::add_file(*upload.root, "FILE_ID.DIZ", "a pipe's text\n").special = true;
    fake::add_file(fake::add_dir(*upload.root, "A"), "DESC.SDI", "a device's text\n").special = true;
    FakeNode& later = fake::add_dir(*upload.root, "B");
    fake::add_file(later, "FILE_ID.DIZ", "later\n");
    fake::add_file(later, "DESC.SDI", "later\n");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(fake::find("W\\FILE_ID.DIZ"), nullptr);
    EXPECT_EQ(fake::find("W\\DESC.SDI"), nullptr);
    // Listed and matched like any entry.
    EXPECT_EQ(file_text("W\\Message.dat"), "List [FILE_ID] found [FILE_ID.DIZ] (Gavrel-Report)\r\n"
                                             "List [FILE_ID] found [FILE_ID.DIZ] (Gavrel-Report)\r\n");
    EXPECT_EQ(fake::errors, "gavrel: R\\FILE_ID.DIZ: listed as FILE_ID\ngavrel: R\\B\\FILE_ID.DIZ: listed as FILE_ID\n");
}

TEST(Walk, AFolderThatChangesBetweenRestartsEndsItsLevelWithoutRepeatingAnEntry)
{
    FakeUpload upload("A\nC\n");
    fake::add_file(*upload.root, "A.EXE");
    fake::add_dir(*upload.root, "BAD").search_fails = true;
    fake::add_file(*upload.root, "C.EXE");
    // Searches: the root's pre-pass, the walk's root, BAD, the root again.
    // Before BAD's, the root loses BAD and C.EXE: the restart runs out.
    fake::change_at_search = 3;
    fake::before_search = [&] { upload.root->children.resize(1); };
    EXPECT_EQ(upload.run(), 2);
    EXPECT_EQ(scanned(), (Lines{"R\\.", "R\\..", "R\\A.EXE"}));
    EXPECT_EQ(file_text("W\\Message.dat"), "List [A] found [A.EXE] (Gavrel-Report)\r\n");
}

TEST(Walk, EntriesAddedBehindTheWalkWhileItIsInASubfolderAreStillMet)
{
    FakeUpload upload("A\nLATE\n");
    fake::add_file(fake::add_dir(*upload.root, "SUB"), "A.EXE");
    fake::change_at_search = 3;  // SUB's search
    fake::before_search = [&] { fake::add_file(*upload.root, "LATE.EXE"); };
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(scanned(), (Lines{"R\\.", "R\\..", "R\\SUB\\.", "R\\SUB\\..", "R\\SUB\\A.EXE", "R\\LATE.EXE"}));
}

// Out of handles, MS-DOS 2 makes the copy's file and then fails the
// create: the file must not stay behind, empty.
TEST(Capture, ACopyWhoseCreateFailsAfterMakingTheFileLeavesNoFile)
{
    FakeUpload upload("");
    fake::add_file(*upload.root, "FILE_ID.DIZ", "d\n");
    fake::add_file(*upload.root, "DESC.SDI", "s\n");
    fake::handle_limit = 2;  // the report and a description's source
    EXPECT_EQ(upload.run(), 2);
    EXPECT_EQ(fake::find("W\\FILE_ID.DIZ"), nullptr);
    EXPECT_EQ(fake::find("W\\DESC.SDI"), nullptr);
}

TEST(Matching, BaseNameRulesAndEveryEqualNameYieldsALine)
{
    // Only a to z fold: 0xE9 and 0xC9 are case twins elsewhere, not here.
    FakeUpload upload("pkz2\nA\nHACKER\nhacker\n0ABC\nNOEXT\n\xe9t\xe9\n");
    fake::add_file(*upload.root, "\xc9T\xc9.EXE");
    fake::add_file(*upload.root, "\xe9T\xe9.COM");
    fake::add_file(*upload.root, "PKZ204G.EXE");
    fake::add_file(*upload.root, "A-B.EXE");
    fake::add_file(*upload.root, "HACKER.EXE");
    fake::add_file(*upload.root, "0ABC.EXE");
    fake::add_file(*upload.root, "$X.COM");
    fake::add_file(*upload.root, "NOEXT");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [\xe9T\xe9] found [\xe9T\xe9.COM] (Gavrel-Report)\r\n"
              "List [PKZ2] found [PKZ204G.EXE] (Gavrel-Report)\r\n"
              "List [A] found [A-B.EXE] (Gavrel-Report)\r\n"
              "List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"
              "List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"
              "List [NOEXT] found [NOEXT] (Gavrel-Report)\r\n");
}

TEST(Matching, LeadingBytesOfCode0x30OrLowerAreSkippedBeforeTheCutButNotInTheList)
{
    FakeUpload upload("EVIL\n-TOOL\nEXE\n");
    fake::add_file(*upload.root, "-EVIL.EXE");
    fake::add_file(*upload.root, "!EVIL.COM");
    fake::add_file(*upload.root, "0EVIL");
    fake::add_file(*upload.root, "EVIL~1.EXE").host = " evil.exe";
    fake::add_file(*upload.root, "EVIL~2.EXE").host = ".evil";
    fake::add_file(*upload.root, "-TOOL.EXE");  // the list word never matches
    fake::add_file(*upload.root, "---.EXE");    // nothing but the extension is left
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [EVIL] found [-EVIL.EXE] (Gavrel-Report)\r\n"
              "List [EVIL] found [!EVIL.COM] (Gavrel-Report)\r\n"
              "List [EVIL] found [0EVIL] (Gavrel-Report)\r\n"
              "List [evil] found [EVIL~1.EXE] (Gavrel-Report)\r\n"
              "List [evil] found [EVIL~2.EXE] (Gavrel-Report)\r\n"
              "List [EXE] found [---.EXE] (Gavrel-Report)\r\n");
}

TEST(Matching, AHostNameWhoseBaseDiffersFromItsShortNameIsMatchedToo)
{
    FakeUpload upload("HACKER\nhackertool\nCRACK\n");
    fake::add_file(*upload.root, "HACKER~1.EXE").host = "hacker-tool.exe";
    fake::add_file(*upload.root, "HACKER~2.EXE").host = "hackertool.exe";
    fake::add_file(*upload.root, "CRACK.EXE").host = "crack.EXE";
    fake::add_dir(*upload.root, "HACKER~3").host = "hacker.d";  // entered, never matched
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [hacker] found [HACKER~1.EXE] (Gavrel-Report)\r\n"
              "List [hackertool] found [HACKER~2.EXE] (Gavrel-Report)\r\n"
              "List [CRACK] found [CRACK.EXE] (Gavrel-Report)\r\n");
}

TEST(Walk, ADriveRootWithoutDotEntriesAndARootWithATrailingSeparator)
{
    FakeUpload upload("A\n");
    upload.root->drive_root = true;
    fake::add_file(*upload.root, "A.EXE");
    fake::add_file(*upload.root, "FILE_ID.DIZ", "d\n");
    EXPECT_EQ(fake::run({"R\\", "LIST.TXT", "W\\"}), 0);
    EXPECT_EQ(scanned(), (Lines{"R\\A.EXE", "R\\FILE_ID.DIZ"}));
    EXPECT_EQ(file_text("W\\Message.dat"), "List [A] found [A.EXE] (Gavrel-Report)\r\n");
    EXPECT_EQ(file_text("W\\FILE_ID.DIZ"), "d\r\n");
}

TEST(Walk, AnEmptyDriveRootIsACleanScan)
{
    FakeUpload upload("A\n");
    upload.root->drive_root = true;
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(fake::errors, "");
    EXPECT_TRUE(scanned().empty());
}

TEST(Run, ASummaryEndsARunWatchedAtATerminal)
{
    FakeUpload upload("A\n");
    fake::add_file(*upload.root, "A.EXE");
    fake::add_file(*upload.root, "DESC.SDI", "d\n");
    fake::error_is_terminal = true;
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(fake::errors,
              "gavrel: R\\A.EXE: listed as A\n"
              "gavrel: 4 entries scanned, 1 line reported, 1 description copied; status 0: the whole tree was "
              "scanned\n");
}

TEST(Walk, AnArchiveFileIsShownMatchedAndThenSearchedAsAFolderWithoutItsDescriptions)
{
    FakeUpload upload("HACKER\nCRACK\n");
    FakeNode& outer = fake::add_file(*upload.root, "HACKER.ZIP");
    outer.archive = true;
    fake::add_file(outer, "FILE_ID.DIZ", "inner product\n");
    FakeNode& tools = fake::add_dir(outer, "TOOLS");
    fake::add_file(tools, "CRACK.COM");
    FakeNode& inner = fake::add_file(tools, "IN.ZIP");
    inner.archive = true;
    fake::add_file(inner, "HACKER.EXE");
    fake::add_file(*upload.root, "LAST.TXT");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(scanned(), (std::vector<std::string>{
                             "R\\.", "R\\..", "R\\HACKER.ZIP", "R\\HACKER.ZIP\\.", "R\\HACKER.ZIP\\..", "R\\HACKER.ZIP\\FILE_ID.DIZ",
                             "R\\HACKER.ZIP\\TOOLS\\.", "R\\HACKER.ZIP\\TOOLS\\..", "R\\HACKER.ZIP\\TOOLS\\CRACK.COM",
                             "R\\HACKER.ZIP\\TOOLS\\IN.ZIP", "R\\HACKER.ZIP\\TOOLS\\IN.ZIP\\.",
                             "R\\HACKER.ZIP\\TOOLS\\IN.ZIP\\..", "R\\HACKER.ZIP\\TOOLS\\IN.ZIP\\HACKER.EXE",
                             "R\\LAST.TXT"}));
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [HACKER] found [HACKER.ZIP] (Gavrel-Report)\r\n"
              "List [CRACK] found [CRACK.COM] (Gavrel-Report)\r\n"
              "List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n");
    EXPECT_EQ(fake::find("W\\FILE_ID.DIZ"), nullptr);
}

TEST(Walk, AnArchiveThatCannotBeSearchedIsToldAndTheWalkGoesOn)
{
    FakeUpload upload("AFTER\n");
    FakeNode& archive = fake::add_file(*upload.root, "BAD.ARJ");
    archive.archive = true;
    archive.search_fails = true;
    fake::add_file(*upload.root, "AFTER.EXE");
    EXPECT_EQ(upload.run(), 2);
    EXPECT_EQ(fake::errors, "gavrel: R\\BAD.ARJ: cannot read the archive: the fake platform said no\n"
                            "gavrel: R\\AFTER.EXE: listed as AFTER\n");
    EXPECT_EQ(file_text("W\\Message.dat"), "List [AFTER] found [AFTER.EXE] (Gavrel-Report)\r\n");
}

TEST(Matching, TheOtherNamesOfFilesFoldersAndDotEntriesAreMatchedOnceUnderTheEntrysName)
{
    FakeUpload upload("CRACK\nEVIL\nLABEL\nGAMES\n");
    upload.root->drive_root = true;  // no "." of the fake's own: one is added with a name
    FakeNode& dot = fake::add_dir(*upload.root, ".");
    dot.other_names = {"label"};  // a name with no entry, reported under its own 8.3 name
    dot.other_names_report_as = "LABEL";
    fake::add_dir(*upload.root, "CRACK.COM").other_names = {"CRACK.COM"};  // a file the folder shadows
    fake::add_file(*upload.root, "GAMES.EXE").other_names = {"EVIL.EXE", "-EVIL.EXE", "GAMES.EXE"};
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [label] found [LABEL] (Gavrel-Report)\r\n"
              "List [CRACK] found [CRACK.COM] (Gavrel-Report)\r\n"
              "List [GAMES] found [GAMES.EXE] (Gavrel-Report)\r\n"  // once: its own name matched it
              "List [EVIL] found [GAMES.EXE] (Gavrel-Report)\r\n"
              "List [EVIL] found [GAMES.EXE] (Gavrel-Report)\r\n");
    // Each find's path, where a host with no other spelling has the 8.3 one.
    EXPECT_EQ(fake::errors,
              "gavrel: R\\LABEL: listed as label\n"
              "gavrel: R\\CRACK.COM: listed as CRACK\n"
              "gavrel: R\\GAMES.EXE: listed as GAMES\n"
              "gavrel: R\\GAMES.EXE: listed as EVIL\n"
              "gavrel: R\\GAMES.EXE: listed as EVIL\n");
}
