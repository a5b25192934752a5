// The matching of entries against the list: the base-name cut, host
// names beside short ones, and the names an entry stands for.
#include <gtest/gtest.h>

#include "fake_run.h"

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
