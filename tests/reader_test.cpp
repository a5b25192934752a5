// The wall around the archive readers: what the filter lets a reader
// process do, and the checks a tree from a reader must pass.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "archive_nodes.h"
#include "archive_run.h"
#include "archive_tree.h"
#include "reader_sandbox.h"
#include "tree_transfer.h"

namespace {

// Runs `act` in a child behind the wall; the child's wait status.
int status_behind_wall(int unnamed_file_folder, const std::function<void()>& act)
{
    // A seccomp filter can't be taken off again, so the wall goes up in a child and ends with it;
    // the test process stays free to open files and fork for the next attempt.
    pid_t child = fork();
    if (child == 0) {
        // 100 lies apart from the codes the acts use, so a wall that could not be put up is told
        // from an act that failed. It is an exit and not a signal, so it can't pass for a call
        // stopped by the filter either.
        if (!enter_reader_sandbox(unnamed_file_folder)) _exit(100);
        act();
        // The child has to end here: returning would let it go on through the remaining tests as a
        // second test process.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// The kernel ends a process with SIGSYS when its filter says to kill. A call that is merely
// refused with an error doesn't count, since the child then goes on to exit with 0.
bool killed_by_filter(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS; }

TEST(ReaderWall, StopsWhatReadingNeverNeeds)
{
    // Both folders are opened before the fork, because behind the wall no path can be opened. The
    // child inherits the descriptors; O_CLOEXEC would close them only at an exec.
    int tmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // This folder is not the one handed to the wall, so even an unnamed file must be refused in
    // it.
    int other = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(tmp, 0);
    struct Forbidden {
        const char* what;
        std::function<void()> act;
    } forbidden[] = {
        {"open a path", [] { (void)open("/etc/passwd", O_RDONLY); }},
        {"open a path relative to the folder", [tmp] { (void)openat(tmp, "x", O_RDONLY); }},
        {"an unnamed file in another folder", [other] { (void)openat(other, ".", O_TMPFILE | O_RDWR, 0600); }},
        {"run a program", [] {
             // The argument list must end with a null pointer. Should the program run after all,
             // it would exit normally, and the missing SIGSYS would fail the test.
             char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
             execve("/bin/true", arguments, nullptr);
         }},
        {"make a socket", [] { (void)socket(AF_INET, SOCK_STREAM, 0); }},
        {"fork", [] { (void)fork(); }},
        {"link a file in", [tmp] { (void)linkat(tmp, "a", tmp, "b", 0); }},
    };
    // Each attempt gets a child of its own, as the first forbidden call ends the process. Some
    // would fail without a wall too, such as linking a file "a" that need not exist, which is why
    // the signal is checked and not the call's result.
    for (const Forbidden& attempt : forbidden) {
        int status = status_behind_wall(tmp, attempt.act);
        EXPECT_TRUE(killed_by_filter(status)) << attempt.what << ": status " << status;
    }
    close(tmp);
    close(other);
}

TEST(ReaderWall, LetsReadingAndAnsweringThrough)
{
    int tmp = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // The pair is made before the fork, since making a socket is forbidden behind the wall, while
    // sending on an inherited one is not.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Each step has its own exit code, 1 to 4, so a failing status names the step. A SIGSYS in the
    // status means that the filter stopped a call that reading needs.
    int status = status_behind_wall(tmp, [tmp, pair] {
        int unnamed = openat(tmp, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        char bytes[] = "archive";
        if (unnamed < 0 || pwrite(unnamed, bytes, sizeof bytes, 0) != sizeof bytes) _exit(1);
        char back[sizeof bytes] = {};
        if (pread(unnamed, back, sizeof back, 0) != sizeof back || memcmp(bytes, back, sizeof back) != 0) _exit(2);
        // 64 MiB is far more than the heap usually holds ready, so the allocator has to ask the
        // kernel for memory behind the wall. Writing to the whole block makes sure that its pages
        // can really be used.
        void* block = malloc(64 << 20);
        if (block == nullptr) _exit(3);
        memset(block, 1, 64 << 20);
        free(block);
        // MSG_NOSIGNAL turns a closed other end into an error return, where SIGPIPE would
        // otherwise kill the child.
        if (send(pair[1], "ok", 2, MSG_NOSIGNAL) != 2) _exit(4);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    char answer[2] = {};
    // The answer waits in the socket's buffer, so it can still be read after the child has ended.
    EXPECT_EQ(recv(pair[0], answer, 2, 0), 2);
    close(pair[0]);
    close(pair[1]);
    close(tmp);
}

// This kernel has seccomp(): asking for readers without the wall, which
// only a system without it grants, leaves the wall as it is.
TEST(ReaderWall, AskedAwayWhereSeccompIsItStands)
{
    ASSERT_EQ(setenv("GAVREL_UNWALLED_READERS", "1", 1), 0);
    EXPECT_FALSE(readers_may_go_unwalled());
    // With -1 there is no folder for unnamed files, and the wall must still go up: otherwise the
    // child would exit with 100 and the check for the signal would fail.
    int status = status_behind_wall(-1, [] { (void)open("/etc/passwd", O_RDONLY); });
    EXPECT_TRUE(killed_by_filter(status)) << "status " << status;
    // The environment belongs to the whole test process, so the variable is taken out again for
    // the tests that follow.
    unsetenv("GAVREL_UNWALLED_READERS");
}

// A tree of three members, as a reader makes it.
void make_tree(ArchiveTree& tree)
{
    // The top folder has to be node 0: the members are placed below it, and lookups start from
    // there. The folders GAME and DATA are not added here by hand; they come into being on the way
    // to their members.
    tree.nodes.push_back(new_node(0, 0, NO_NODE, NO_NODE));
    add_member(tree, "GAME/SETUP.EXE", Kind::file, 0);
    add_member(tree, "GAME/DATA/LEVEL1.DAT", Kind::file, 1);
    uint32_t readme = add_member(tree, "README.TXT", Kind::file, 2);
    add_other_name(tree, &tree.nodes[readme].first_other, "readme.txt");
    tree.reasons.push_back("an ARJ archive, which this build can't read");
    // A node holds the index of its reason and not the text, so 0 means the reason just added. The
    // index must still fit the list of reasons on the receiving side.
    tree.nodes[readme].inner_failure = 0;
}

// The bytes of the made tree, spoilt by `spoil`.
std::string bytes_of_tree(const std::function<void(ArchiveTree&)>& spoil = nullptr)
{
    ArchiveTree sent;
    make_tree(sent);
    // The spoiling happens between building and writing, so the bytes follow the wire format, and
    // only the tree they describe is impossible.
    if (spoil) spoil(sent);
    WireWriter out;
    put_tree(out, sent);
    return out.bytes;
}

// Whether the scanner takes `bytes` for a tree, into `got`; `left` is
// how many bytes it left unread.
bool taken(const std::string& bytes, ArchiveTree& got, size_t* left = nullptr)
{
    std::vector<uint32_t> inner;
    std::string fault;
    WireReader in(bytes);
    bool tree = take_tree(in, got, inner, fault);
    // The rest is reported whether or not the tree was taken.
    if (left != nullptr) *left = in.left;
    return tree;
}

TEST(TreeTransfer, ATreeComesBackWhole)
{
    ArchiveTree got;
    size_t left = 0;
    ASSERT_TRUE(taken(bytes_of_tree(), got, &left));
    // Nothing may be left over: whatever is read after a tree from the same bytes starts where the
    // tree ended.
    EXPECT_EQ(left, 0u);
    uint32_t game = child_of(got, 0, "GAME", false);
    // The lookups stop the test on NO_NODE, because the next line uses the result as an index into
    // the nodes.
    ASSERT_NE(game, NO_NODE);
    uint32_t data = child_of(got, game, "DATA", false);
    ASSERT_NE(data, NO_NODE);
    uint32_t level = child_of(got, data, "LEVEL1.DAT", false);
    ASSERT_NE(level, NO_NODE);
    EXPECT_EQ(got.nodes[level].member, 1u);
    uint32_t readme = child_of(got, 0, "README.TXT", false);
    ASSERT_NE(readme, NO_NODE);
    EXPECT_STREQ(got.names.data() + got.others[got.nodes[readme].first_other].name_at, "readme.txt");
    EXPECT_EQ(got.reasons.at(got.nodes[readme].inner_failure), "an ARJ archive, which this build can't read");
}

// Each way a reader's tree could lead the scanner astray is refused.
TEST(TreeTransfer, ATreeThatIsNoneIsRefused)
{
    struct Spoiling {
        const char* what;
        // Each change spoils one thing and leaves the rest sound. The climbing name, for instance,
        // gets its terminator and its right size of 2, so only the text ".." can be the reason for
        // refusing it.
        std::function<void(ArchiveTree&)> spoil;
    } spoilings[] = {
        {"siblings that loop", [](ArchiveTree& t) { t.nodes[2].next_sibling = 3; }},
        {"a child before its parent", [](ArchiveTree& t) { t.nodes[1].first_child = 0; }},
        {"a child of another folder", [](ArchiveTree& t) { t.nodes[0].first_child = 2; }},
        {"a parent after its child", [](ArchiveTree& t) { t.nodes[1].parent = 4; }},
        {"a name past the names", [](ArchiveTree& t) { t.nodes[1].name_at = uint32_t(t.names.size()); }},
        {"a name longer than it is", [](ArchiveTree& t) { t.nodes[1].name_size += 3; }},
        {"a name that climbs", [](ArchiveTree& t) { memcpy(&t.names[t.nodes[1].name_at], "..\0", 3); t.nodes[1].name_size = 2; }},
        {"a name holding a separator", [](ArchiveTree& t) { t.names[t.nodes[1].name_at + 1] = '/'; }},
        {"an unknown kind", [](ArchiveTree& t) { t.nodes[1].kind = Kind(7); }},
        {"another name past the list", [](ArchiveTree& t) { t.nodes[4].first_other = 5; }},
        {"another name's list that loops", [](ArchiveTree& t) { t.others[0].next = 0; }},
        {"a reason past the list", [](ArchiveTree& t) { t.nodes[4].inner_failure = 9; }},
        {"a short name without its end", [](ArchiveTree& t) { memset(t.others[0].short_name, 'A', SHORT_NAME_SIZE); }},
        {"a named top folder", [](ArchiveTree& t) { t.nodes[0].name_size = 1; }},
    };
    for (const Spoiling& spoiling : spoilings) {
        ArchiveTree got;
        EXPECT_FALSE(taken(bytes_of_tree(spoiling.spoil), got)) << spoiling.what;
    }
    // Cut short anywhere, a tree is refused too.
    const std::string whole = bytes_of_tree();
    // Steps of 7 keep the test short and still cut four-byte fields at each of their offsets, as 7
    // shares no factor with 4. Size 0 is the empty answer.
    for (size_t size = 0; size < whole.size(); size += 7) {
        ArchiveTree got;
        EXPECT_FALSE(taken(whole.substr(0, size), got)) << "cut at " << size;
    }
}

TEST(TreeTransfer, CountsThatShrinkOrOvershootAreRefused)
{
    // One scanner serves all three attempts. If a refused count stayed in it, the final 12 would
    // look like a shrinking count and be refused as well.
    ArchiveRun scanner;
    scanner.members = 10;
    ArchiveRun reader;
    reader.members = 9;  // fewer than the scanner had counted
    WireWriter out;
    put_run_counts(out, reader);
    WireReader in(out.bytes);
    EXPECT_FALSE(take_run_counts(in, scanner));
    reader.members = 2 * ARCHIVE_MEMBERS_LIMIT + 1;
    WireWriter over;
    put_run_counts(over, reader);
    WireReader in_over(over.bytes);
    EXPECT_FALSE(take_run_counts(in_over, scanner));
    reader.members = 12;
    reader.stopped_by = NAMES_BOUND_REACHED;
    WireWriter sound;
    put_run_counts(sound, reader);
    WireReader in_sound(sound.bytes);
    EXPECT_TRUE(take_run_counts(in_sound, scanner));
    // The reader's count is a running total that replaces the scanner's own: 10 becomes 12, not
    // 22.
    EXPECT_EQ(scanner.members, 12);
    EXPECT_EQ(scanner.stopped_by, NAMES_BOUND_REACHED);
}

}  // namespace
