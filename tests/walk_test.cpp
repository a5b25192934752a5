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

TEST(Capture, ADirectoryNamedLikeADescriptionIsNoSourceAndIsNotTriedAgain)
{
    FakeUpload upload("");
    fake::add_dir(*upload.root, "FILE_ID.DIZ", 0x30);  // archive bit: matched like a file, not entered
    fake::add_file(fake::add_dir(*upload.root, "SUB"), "FILE_ID.DIZ", "later\n");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(fake::find("W\\FILE_ID.DIZ"), nullptr);
}

TEST(Capture, ACopyThatCannotBeWrittenWholeIsRemoved)
{
    FakeUpload upload("");
    fake::add_file(*upload.root, "FILE_ID.DIZ", std::string(100, 'x'));
    fake::write_budget = 40;
    EXPECT_EQ(upload.run(), 2);
    EXPECT_EQ(fake::find("W\\FILE_ID.DIZ"), nullptr);
}

TEST(Matching, BaseNameRulesAndEveryEqualNameYieldsALine)
{
    FakeUpload upload("pkz2\nA\nHACKER\nhacker\n0ABC\nNOEXT\n");
    fake::add_file(*upload.root, "PKZ204G.EXE");
    fake::add_file(*upload.root, "A-B.EXE");
    fake::add_file(*upload.root, "HACKER.EXE");
    fake::add_file(*upload.root, "0ABC.EXE");
    fake::add_file(*upload.root, "$X.COM");
    fake::add_file(*upload.root, "NOEXT");
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(file_text("W\\Message.dat"),
              "List [PKZ2] found [PKZ204G.EXE] (Gavrel-Report)\r\n"
              "List [A] found [A-B.EXE] (Gavrel-Report)\r\n"
              "List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"
              "List [HACKER] found [HACKER.EXE] (Gavrel-Report)\r\n"
              "List [NOEXT] found [NOEXT] (Gavrel-Report)\r\n");
}
