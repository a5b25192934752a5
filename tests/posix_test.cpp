// The Linux platform on a real folder of awkward names: every entry comes
// back once from the search, and its short name resolves to that entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "short_names_of.h"

namespace {

// Owns a new folder under /tmp for one test and deletes it with all its contents when the test
// ends, also after a failed ASSERT, which returns from the test body.
struct TempFolder {
    std::string path;
    TempFolder()
    {
        // A writable array, because mkdtemp puts the chosen name over the X characters.
        char name[] = "/tmp/gavrel-posix-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

}  // namespace

// Inode numbers identify the files independently of how their names are spelled, so the test can
// tell which host file a short name really opened.
TEST(PosixPlatform, EveryEntryComesBackOnceAndResolvesThroughItsShortName)
{
    TempFolder folder;
    // The names include case twins, characters outside 8.3 names and HACKER~1.EXE, which already
    // looks like a numbered short name. The last literal is in two parts because "\x01c" would be
    // read as one hex escape.
    const char* files[] = {"hacker.exe", "HACKER.EXE", "hackertool.exe", "HACKER~1.EXE", "My File.txt",
                           "...", ".profile", "a+b;c=d.txt", "caf\xc3\xa9 \xff.txt", "FILE_ID.DIZ", "file_id.diz",
                           ("with\x01" "control")};
    const char* dirs[] = {"Long Folder", "sub", "SUB"};
    std::map<ino_t, std::string> inodes;
    for (const char* name : files) {
        std::string path = folder.path + "/" + name;
        close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
    }
    for (const char* name : dirs) mkdir((folder.path + "/" + name).c_str(), 0755);
    for (const char* name : files) {
        struct stat st;
        ASSERT_EQ(lstat((folder.path + "/" + name).c_str(), &st), 0);
        inodes[st.st_ino] = name;
    }

    anchor_path(folder.path.c_str());
    // Below the folder's own path the platform takes backslashes, so entries are joined with "\\"
    // here but with "/" in the direct system calls.
    std::string pattern = folder.path + "\\*.*";
    struct search_record found;
    std::set<ino_t> seen;
    std::set<std::string> short_names;
    int directories = 0;
    // A result of 0 means the record holds an entry; anything else ends the loop. The same record
    // is handed on to each search_next.
    for (int done = search_first(pattern.c_str(), &found, ATTRIB_DIRECTORY); done == 0; done = search_next(&found)) {
        std::string name = found.search_name;
        if (name == "." || name == "..") continue;
        EXPECT_TRUE(short_names.insert(name).second) << name;
        std::string path = folder.path + "\\" + name;
        if (found.search_attrib == ATTRIB_DIRECTORY) {
            // Searching a subdirectory starts a new search; the folder's own
            // search is then gone, so only count it here.
            directories++;
            continue;
        }
        int fd = file_open_upload(path.c_str());
        ASSERT_GE(fd, 0) << name;
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        file_close(fd);
        // The two checks on the inode and the count after the loop work together: each opened file
        // is one of those created, no file is reached twice, and twelve were reached, so short
        // names and files pair off one to one.
        EXPECT_TRUE(inodes.count(st.st_ino)) << name;
        EXPECT_TRUE(seen.insert(st.st_ino).second) << name << " resolves to " << inodes[st.st_ino];
    }
    EXPECT_EQ(seen.size(), sizeof files / sizeof *files);
    EXPECT_EQ(directories, 3);

    // Each subdirectory resolves through its short name too.
    for (const char* dir : {"LONGFO~1", "SUB", "SUB~1"}) {
        // Done only after the loop, since each of these searches replaces the one before. "Long
        // Folder" loses its blank and is cut to six letters before "~1"; the twins "sub" and "SUB"
        // share SUB and SUB~1.
        std::string sub = folder.path + "\\" + dir + "\\*.*";
        EXPECT_EQ(search_first(sub.c_str(), &found, ATTRIB_DIRECTORY), 0) << dir;
    }
}

TEST(PosixPlatform, NamesNeverLeaveTheScanRootOrFollowALink)
{
    TempFolder folder;
    std::string root = folder.path + "/root";
    mkdir(root.c_str(), 0755);
    // The target exists beside the root, so a result of -1 below means the path was refused and
    // not that the file was absent.
    close(open((folder.path + "/secret").c_str(), O_CREAT | O_WRONLY, 0644));
    // Relative links are resolved from the folder that holds them: from root, "../secret" is the
    // file above, and ".." is the temporary folder itself.
    symlink("../secret", (root + "/LINK.TXT").c_str());
    symlink("..", (root + "/UP").c_str());
    // The inner folder is anchored, which leaves "secret" outside the scan root although both lie
    // in the same temporary folder.
    anchor_path(root.c_str());
    struct search_record found;
    // The forbidden step is tried as a plain "..", as a link at the end of the path, as a link in
    // the middle, and as a link behind a harmless ".".
    for (const char* path : {"\\..\\secret", "\\LINK.TXT", "\\UP\\secret", "\\.\\LINK.TXT"})
        EXPECT_EQ(file_open_upload((root + path).c_str()), -1) << path;
    for (const char* pattern : {"\\..\\*.*", "\\UP\\*.*"})
        EXPECT_EQ(search_first((root + pattern).c_str(), &found, ATTRIB_DIRECTORY), SEARCH_FAILED) << pattern;
}

TEST(PosixPlatform, AFolderOfManyReadsComesBackWholeInSearchOrder)
{
    // Far more than one read of the folder returns, with names that are
    // short already, names that are cut, case twins and subfolders.
    TempFolder folder;
    std::set<std::string> files, dirs;
    for (int i = 0; i < 3000; i++) {
        files.insert("a long name shared by many entries " + std::to_string(i) + ".txt");
        files.insert("F" + std::to_string(i) + ".TXT");
    }
    // These differ only in case from F0.TXT to F39.TXT, so 40 pairs compete for the same short
    // name.
    for (int i = 0; i < 40; i++) files.insert("f" + std::to_string(i) + ".txt");
    for (int i = 0; i < 60; i++) dirs.insert("folder number " + std::to_string(i));
    for (const std::string& name : files) close(open((folder.path + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644));
    for (const std::string& name : dirs) mkdir((folder.path + "/" + name).c_str(), 0755);

    anchor_path(folder.path.c_str());
    std::string pattern = folder.path + "\\*.*";
    struct search_record found;
    std::vector<std::string> names;
    std::set<std::string> hosts_of_files, hosts_of_dirs;
    std::string last;
    // Subfolders must come before files. The first file turns this off for good, and a later
    // subfolder then fails the assertion.
    bool in_dirs = true;
    for (int done = search_first(pattern.c_str(), &found, ATTRIB_DIRECTORY); done == 0; done = search_next(&found)) {
        std::string name = found.search_name;
        names.push_back(name);
        // The first two entries are skipped by position, not by name; the checks after the loop
        // require them to be "." and "..".
        if (names.size() <= 2) continue;
        bool is_dir = found.search_attrib == ATTRIB_DIRECTORY;
        ASSERT_FALSE(is_dir && !in_dirs) << name << ": a subfolder after the files";
        if (!is_dir && in_dirs) {
            in_dirs = false;
            // Files start their own ascending run. Without the reset the first file would be
            // compared with the last subfolder's short name.
            last.clear();
        }
        // The comparison is strict, so a short name repeated within the files or within the
        // subfolders fails as well.
        EXPECT_LT(last, name) << "short names in ascending order";
        last = name;
        (is_dir ? hosts_of_dirs : hosts_of_files).insert(search_host_name(&found));
    }
    // Stops the test before the two elements below are read from a list that may be too short.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], ".");
    EXPECT_EQ(names[1], "..");
    // 6040 files, 60 subfolders and the two dot entries make 6102. The sets below would hide a
    // host name returned twice; this count does not.
    EXPECT_EQ(names.size(), 2 + files.size() + dirs.size());
    EXPECT_EQ(hosts_of_files, files);
    EXPECT_EQ(hosts_of_dirs, dirs);
}

TEST(PosixPlatform, ALargeFolderGetsTheShortNamesOfItsHostNamesInByteOrder)
{
    // Large enough to be split before it is sorted, with names that share
    // a long start, names alike for the eight bytes after it, names that
    // share no start with the rest wherever the folder's order puts them,
    // case twins and legal names in the way of the numbers.
    TempFolder folder;
    std::vector<std::string> hosts;
    for (int i = 0; i < 40000; i++) hosts.push_back("a long name shared by many entries " + std::to_string(i) + ".txt");
    for (int i = 0; i < 300; i++) {
        // The eight digits make these names equal for eight bytes past the shared start; the
        // letter and number after them keep each one distinct, such as "12345678b27" for i = 27.
        hosts.push_back("a long name shared by many entries 12345678" + std::string(1, char('a' + i % 26)) +
                        std::to_string(i) + ".txt");
        hosts.push_back("Zeta " + std::to_string(i) + ".doc");
        // These legal names occupy ALONGN~1 to ALONGN~300, the very names the long ones would be
        // given, so the numbering has to pass over them.
        hosts.push_back("ALONGN~" + std::to_string(i + 1) + ".TXT");
        hosts.push_back("z" + std::to_string(i) + ".doc");
        hosts.push_back("Z" + std::to_string(i) + ".DOC");
    }
    for (const std::string& name : hosts) close(open((folder.path + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644));
    // std::string compares bytes as unsigned values, so capitals sort before small letters. The
    // names are sorted before short_names_of sees them, and its results are then matched to the
    // hosts by index.
    std::sort(hosts.begin(), hosts.end());
    std::vector<std::string> expected = short_names_of(hosts);
    std::map<std::string, std::string> expected_of;
    for (size_t i = 0; i < hosts.size(); i++) expected_of[hosts[i]] = expected[i];

    anchor_path(folder.path.c_str());
    std::string pattern = folder.path + "\\*.*";
    struct search_record found;
    size_t checked = 0, wrong = 0;
    for (int done = search_first(pattern.c_str(), &found, ATTRIB_DIRECTORY); done == 0; done = search_next(&found)) {
        std::string name = found.search_name;
        if (name == "." || name == "..") continue;
        checked++;
        std::string host = search_host_name(&found);
        // Every mismatch is counted but only the first five are printed, so a broken numbering
        // does not flood the output with up to 41500 failures. A host name that was never created
        // looks up an empty string and counts as a mismatch too.
        if (expected_of[host] != name && wrong++ < 5) ADD_FAILURE() << host << ": " << name << " not " << expected_of[host];
    }
    EXPECT_EQ(checked, hosts.size());
    EXPECT_EQ(wrong, 0u);
}
