// The walk on trees a real disk can't show: attribute bits, hidden
// entries, searches that fail, folders that change, archives, the MS-DOS
// limits.
#include <gtest/gtest.h>

#include "fake_run.h"

using Lines = std::vector<std::string>;

// 0x30 and 0x11 both hold the directory bit 0x10 beside another bit, so a walk that compared the
// attributes with exactly 0x10 would enter neither folder.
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

// All four names are on the list, so any entry that slipped through would be matched and written
// to the message file. IN.EXE is not hidden itself; it stays unseen because its folder HD (0x12)
// is never entered.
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

// A folder that can't be searched has no dot entries to show, so it comes once under its own name
// and is matched like a file. The failure still turns the result into 2, although the walk reaches
// C.EXE.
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

// An empty folder still shows its two dot entries. After F.EXE both Q and P run out, and the next
// entry must be LAST.EXE, with nothing handed out for the levels in between.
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
    // This path is 64 + 3 = 67 characters, 71 with the search pattern, and is entered. TOOLONG1
    // below it makes 76, or 80 with the pattern, and is not.
    FakeNode& fits = fake::add_dir(*dir, "AB");
    fake::add_dir(fits, "TOOLONG1");
    fake::add_file(*dir, "AFTER.TXT");
    EXPECT_EQ(upload.run(), 2);
    Lines lines = scanned();
    std::string base = "R";
    for (int i = 0; i < 7; i++) base += "\\DIRNAME8";
    // The folder that is not entered still shows up as an entry, and AFTER.TXT, a sibling of AB,
    // shows that the walk climbed back and went on.
    EXPECT_NE(std::find(lines.begin(), lines.end(), base + "\\AB\\TOOLONG1"), lines.end());
    EXPECT_EQ(lines.back(), base + "\\AFTER.TXT");
    // Its path fits, its search pattern does not: told as such, never as a folder that can't be read.
    EXPECT_EQ(fake::errors, "gavrel: LIST.TXT: the list holds no names: nothing can match\ngavrel: " + base +
                                "\\AB\\TOOLONG1: the path is too long for the folder to be searched\n");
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
    // Keeps only the first child, A.EXE. The hook holds upload by reference, so it must not run
    // once this test has returned.
    fake::before_search = [&] { upload.root->children.resize(1); };
    EXPECT_EQ(upload.run(), 2);
    // BAD is gone from the root by now, so unlike a failing folder that stays in place it is not
    // handed out as an entry. C is on the list but its file is never met, so only A is reported.
    EXPECT_EQ(scanned(), (Lines{"R\\.", "R\\..", "R\\A.EXE"}));
    EXPECT_EQ(file_text("W\\Message.dat"), "List [A] found [A.EXE] (Gavrel-Report)\r\n");
}

// The walk searches the root again after it leaves SUB, so a file added to the root in the
// meantime is found, and the entries already handed out do not come a second time.
TEST(Walk, EntriesAddedBehindTheWalkWhileItIsInASubfolderAreStillMet)
{
    FakeUpload upload("A\nLATE\n");
    fake::add_file(fake::add_dir(*upload.root, "SUB"), "A.EXE");
    fake::change_at_search = 3;  // SUB's search
    fake::before_search = [&] { fake::add_file(*upload.root, "LATE.EXE"); };
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(scanned(), (Lines{"R\\.", "R\\..", "R\\SUB\\.", "R\\SUB\\..", "R\\SUB\\A.EXE", "R\\LATE.EXE"}));
}

TEST(Walk, ADriveRootWithoutDotEntriesAndARootWithATrailingSeparator)
{
    FakeUpload upload("A\n");
    upload.root->drive_root = true;
    fake::add_file(*upload.root, "A.EXE");
    fake::add_file(*upload.root, "FILE_ID.DIZ", "d\n");
    // Both folders are given with a trailing separator, and the paths expected below still have a
    // single one between folder and name.
    EXPECT_EQ(fake::run({"R\\", "LIST.TXT", "W\\"}), 0);
    EXPECT_EQ(scanned(), (Lines{"R\\A.EXE", "R\\FILE_ID.DIZ"}));
    EXPECT_EQ(file_text("W\\Message.dat"), "List [A] found [A.EXE] (Gavrel-Report)\r\n");
    // The description is copied to the output folder with its bare newline turned into a carriage
    // return and newline.
    EXPECT_EQ(file_text("W\\FILE_ID.DIZ"), "d\r\n");
}

// A drive root has no dot entries, so its very first search finds nothing at all. That must count
// as an empty folder, with result 0 and no message, and not as a root that can't be read.
TEST(Walk, AnEmptyDriveRootIsACleanScan)
{
    FakeUpload upload("A\n");
    upload.root->drive_root = true;
    EXPECT_EQ(upload.run(), 0);
    EXPECT_EQ(fake::errors, "");
    EXPECT_TRUE(scanned().empty());
}

// The archive's own entry comes before its contents, so its name is matched first. The same holds
// one level down for IN.ZIP, and the messages follow the order of the walk.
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
    // The description inside the archive is scanned like any file but not copied to the output
    // folder, as one lying in the root would be.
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
    // The messages come in walk order: the archive's failure is told when it is met, before the
    // match that follows it.
    EXPECT_EQ(fake::errors, "gavrel: R\\BAD.ARJ: cannot read the archive: the fake platform said no\n"
                            "gavrel: R\\AFTER.EXE: listed as AFTER\n");
    EXPECT_EQ(file_text("W\\Message.dat"), "List [AFTER] found [AFTER.EXE] (Gavrel-Report)\r\n");
}

// The walk itself, as a source of entries: what it hands out, in order.
#include "../src/walk.h"

static std::vector<std::string> walked(const char* root, int levels)
{
    // Static, so the same object serves every call and walk_start has to clear what the last walk
    // left in it.
    static struct tree_walk walk;
    std::vector<std::string> handed;
    struct walk_entry entry;
    walk_start(&walk, root, levels);
    for (walk_next(&walk, &entry); entry.status != WALK_END; walk_next(&walk, &entry)) {
        // Indexed by the status, so these strings must keep the order of the enum in walk.h.
        // WALK_END ends the loop before it could be used as an index.
        static const char* const STATUS[] = {"entry", "folder", "root unreadable", "too deep",
                                             "path too long", "unreadable", "damaged", "warning", "stopped"};
        std::string what = STATUS[entry.status];
        // The record is read for these two statuses only; the others are described by the path
        // and, for damage and warnings, the reason.
        if (entry.status == WALK_ENTRY || entry.status == WALK_FOLDER)
            what += " " + std::string(entry.folder) + " " + entry.record->search_name;
        else if (entry.status == WALK_UNREADABLE)
            what += std::string(entry.archive ? " archive " : " folder ") + entry.path;
        else if (entry.status == WALK_DAMAGED || entry.status == WALK_WARNING)
            what += " " + std::string(entry.path) + ": " + entry.reason;
        handed.push_back(what);
    }
    return handed;
}

// The order differs by kind: a folder is announced, told as unreadable and then handed out as an
// entry, while an archive is an entry first and told as unreadable afterwards.
TEST(WalkSource, AFolderThatCantBeReadIsAStatusAndThenAnEntryOfItsParentAndDamageComesLast)
{
    FakeUpload upload("X\n");
    fake::add_dir(*upload.root, "BAD").search_fails = true;
    FakeNode& archive = fake::add_file(*upload.root, "B.ZIP");
    archive.archive = true;
    archive.search_fails = true;
    fake::tree_read_failures = {{"R\\C.ZIP", "cut short"}};
    fake::tree_read_warnings = {{"R\\D.ZIP", "encrypted"}};
    EXPECT_EQ(walked("R", LEVEL_COUNT - 1),
              (Lines{"entry R .", "entry R ..", "folder R BAD", "unreadable folder R\\BAD", "entry R BAD",
                     "entry R B.ZIP", "unreadable archive R\\B.ZIP", "damaged R\\C.ZIP: cut short",
                     "warning R\\D.ZIP: encrypted"}));
}

TEST(WalkSource, HeldToTheRootItNeitherEntersNorTakesTheDamageTheWholeWalkTells)
{
    FakeUpload upload("X\n");
    fake::add_file(fake::add_dir(*upload.root, "SUB"), "IN.TXT");
    FakeNode& archive = fake::add_file(*upload.root, "A.ZIP");
    archive.archive = true;
    fake::add_file(archive, "INNER.TXT");
    fake::tree_read_failures = {{"R\\A.ZIP", "cut short"}};
    // With one level SUB comes as a plain entry, not as a folder about to be entered, and the
    // archive's damage is left out.
    EXPECT_EQ(walked("R", 1), (Lines{"entry R .", "entry R ..", "entry R SUB", "entry R A.ZIP"}));
    // Checked before the deeper walk below, which may search more folders than the root.
    EXPECT_EQ(fake::searched_folders, (std::set<std::string>{"R"}));
    EXPECT_EQ(walked("R", LEVEL_COUNT - 1).back(), "damaged R\\A.ZIP: cut short");
}

// A stop at the keyboard is no folder that can't be read: the walk says
// it stopped, searches nothing more, and still tells what was read in part.
TEST(WalkSource, AStoppedRunEndsTheWalkWithAStatusOfItsOwn)
{
    FakeUpload upload("X\n");
    fake::add_file(fake::add_dir(*upload.root, "A"), "X.EXE");
    fake::add_file(fake::add_dir(*upload.root, "B"), "X.EXE");
    fake::add_file(*upload.root, "C.EXE");
    fake::tree_read_failures = {{"R\\A", "cut short"}};
    const Lines in_a = {"entry R .", "entry R ..", "folder R A", "entry R\\A .", "entry R\\A ..", "entry R\\A X.EXE"};
    Lines b_next = in_a;
    // A folder is announced before its search starts, so a stop at B's search still leaves this
    // line. B does not come back as an entry, as an unreadable folder would.
    b_next.push_back("folder R B");
    // The root's search, A's, the root's again after A, then B's.
    const Lines before[] = {{}, {"entry R .", "entry R ..", "folder R A"}, in_a, b_next};
    for (int at : {1, 2, 3, 4}) {
        // The count and the stop outlive a walk, so each round clears them; otherwise the second
        // round would start already stopped.
        fake::searches_started = 0;
        fake::searches_stopped = false;
        fake::change_at_search = at;
        fake::before_search = [] { fake::searches_stopped = true; };
        Lines want = before[at - 1];
        // The damage is set up before the walk, so it is expected after the stop even in the first
        // round, where not one entry was handed out.
        want.insert(want.end(), {"stopped", "damaged R\\A: cut short"});
        EXPECT_EQ(walked("R", LEVEL_COUNT - 1), want) << at;
        // The search that was stopped is the last one started: with at = 2 the count stays at 2,
        // so the root is not searched again and B is never tried.
        EXPECT_EQ(fake::searches_started, at) << at;
    }
}
