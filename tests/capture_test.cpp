// The capture of the upload's descriptions into the work folder: which
// file wins, what is never copied, and copies that fail.
#include <gtest/gtest.h>

#include "fake_run.h"

// Each test builds a small drive in memory with FakeUpload, runs the whole program on it, then
// reads back the work folder W, the messages or the list of actions. The order of the add calls is
// part of each case, because the fake platform lists a folder's children as they were stored.
// Constructing FakeUpload resets every limit, so a limit such as write_budget has to be set after
// it and before run(). A reference from add_dir holds only until the next entry is added to the
// same parent, so each folder is filled before its next sibling is made.
TEST(Capture, RootDescriptionWinsOverOneTheWalkMeetsFirst)
{
    FakeUpload upload("");
    fake::add_file(fake::add_dir(*upload.root, "A"), "FILE_ID.DIZ", "from A\n");
    fake::add_file(*upload.root, "FILE_ID.DIZ", "from root\n");
    // The source has a bare line feed elsewhere, a CR LF here and text after 0x1A, so the two
    // expected texts show that LF becomes CR LF, an existing CR LF is not doubled, and the copy
    // ends before 0x1A with no line end added.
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
    // Without this file the missing copy would prove little: it shows that the folder used up the
    // name's turn and that a later real file is not taken instead.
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
    // The dot entries of R take indexes 0 and 1 and those of A take 2 and 3, so index 4 is the
    // first entry inside the folder, which proves the walk went in.
    EXPECT_EQ(scanned()[4], "R\\A\\FILE_ID.DIZ\\.");
    EXPECT_EQ(file_text("W\\FILE_ID.DIZ"), "later\r\n");
}

TEST(Capture, ACopyThatCannotBeWrittenWholeIsRemoved)
{
    for (const char* name : {"FILE_ID.DIZ", "DESC.SDI"}) {
        FakeUpload upload("");
        fake::add_file(*upload.root, name, std::string(100, 'x'));
        // Of the 100 bytes 40 can be written. The write that reaches the limit is cut short and
        // the next one fails, so a partial copy exists that has to be removed.
        fake::write_budget = 40;
        EXPECT_EQ(upload.run(), 2) << name;
        EXPECT_EQ(fake::find(std::string("W\\") + name), nullptr) << name;
    }
}

TEST(Capture, ADescriptionWhoseReadFailsLeavesNoCopyAndTheStatusIsTwo)
{
    for (const char* name : {"FILE_ID.DIZ", "DESC.SDI"}) {
        FakeUpload upload("A\n");
        // Stored ahead of the description on purpose: the expected messages still put the failed
        // description first, since the root's descriptions are handled before the walk reports its
        // matches.
        fake::add_file(*upload.root, "A.EXE");
        fake::add_file(*upload.root, name, std::string(10000, 'x'));
        fake::read_fails_after = 4096;  // a failing disk, after the first 4 KiB
        EXPECT_EQ(upload.run(), 2) << name;
        EXPECT_EQ(fake::find(std::string("W\\") + name), nullptr) << name;
        EXPECT_EQ(fake::errors, std::string("gavrel: R\\") + name +
                                    ": the description could not be read whole: the fake platform said no\n"
                                    "gavrel: R\\A.EXE: listed as A\n")
            << name;
        // One failed copy must not end the run, so the match is still in the report although the
        // status is 2.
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
    // A source refused for its kind is no error, unlike a failed read or write, so the status
    // stays 0.
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(fake::find("W\\FILE_ID.DIZ"), nullptr);
    EXPECT_EQ(fake::find("W\\DESC.SDI"), nullptr);
    // Listed and matched like any entry.
    EXPECT_EQ(file_text("W\\Message.dat"), "List [FILE_ID] found [FILE_ID.DIZ] (Gavrel-Report)\r\n"
                                             "List [FILE_ID] found [FILE_ID.DIZ] (Gavrel-Report)\r\n");
    EXPECT_EQ(fake::errors, "gavrel: R\\FILE_ID.DIZ: listed as FILE_ID\ngavrel: R\\B\\FILE_ID.DIZ: listed as FILE_ID\n");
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
    // A node without data would also count as left behind, so the test asks for no node at all.
    EXPECT_EQ(fake::find("W\\FILE_ID.DIZ"), nullptr);
    EXPECT_EQ(fake::find("W\\DESC.SDI"), nullptr);
}

// What the run did, in order, where the order is the behaviour.
static std::vector<std::string> actions_starting(const std::string& start)
{
    std::vector<std::string> chosen;
    for (const std::string& action : fake::actions) {
        if (action.compare(0, start.size(), start) == 0) chosen.push_back(action);
    }
    return chosen;
}

TEST(Capture, TheRootsDescriptionsAreCopiedBeforeTheWalkSearchesBelowTheRoot)
{
    FakeUpload upload("");
    fake::add_file(fake::add_dir(*upload.root, "A"), "DESC.SDI", "from A\n");
    fake::add_file(*upload.root, "FILE_ID.DIZ", "from root\n");
    EXPECT_EQ(upload.run(), 0);
    std::vector<std::string> order;
    for (const std::string& action : fake::actions) {
        // Keeping only creates that start with W\F leaves out Message.dat and the copy of
        // DESC.SDI, so the expected list holds just the steps whose order matters here.
        if (action.rfind("search ", 0) == 0 || action.rfind("open upload", 0) == 0 || action.rfind("create W\\F", 0) == 0)
            order.push_back(action);
    }
    // R is searched once before its description is copied, again before A is entered, and once
    // more after A.
    EXPECT_EQ(order, (std::vector<std::string>{"search R\\*.*", "open upload R\\FILE_ID.DIZ", "create W\\FILE_ID.DIZ",
                                               "search R\\*.*", "search R\\A\\*.*", "open upload R\\A\\DESC.SDI",
                                               "search R\\*.*"}));
}

TEST(Capture, ACopyIsCreatedOnlyOnceItsSourceIsOpenAndNothingButAFileIsOpened)
{
    FakeUpload upload("");
    fake::add_file(*upload.root, "FILE_ID.DIZ", "a pipe's text\n").special = true;
    fake::add_dir(*upload.root, "DESC.SDI", 0x10);
    fake::add_file(fake::add_dir(*upload.root, "B"), "FILE_ID.DIZ", "later\n");
    EXPECT_EQ(upload.run(), 0);
    // Each name is tried once, where the walk first meets it, and refused there.
    EXPECT_EQ(actions_starting("open upload"),
              (std::vector<std::string>{"open upload R\\FILE_ID.DIZ refused", "open upload R\\DESC.SDI refused"}));
    // Message.dat alone shows that a refused source never got as far as making its copy, not even
    // an empty one.
    EXPECT_EQ(actions_starting("create"), (std::vector<std::string>{"create W\\Message.dat"}));
}
