// An in-memory platform for the scanner's unit tests: a drive of nodes
// with MS-DOS attribute bits, searches that can be made to fail, and a
// console and files that a test reads back.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

struct FakeNode {
    std::string name;
    unsigned char attrib = 0x20;
    bool search_fails = false;
    bool drive_root = false;  // lists no "." and ".."
    bool special = false;     // a pipe, a device, a socket or a link: listed, never opened as an upload file
    std::string host;         // the host's own name, when it has one
    bool archive = false;     // a file that is also searched as a folder of its children
    std::vector<std::string> other_names;  // names the entry stands for beside its own
    std::string other_names_report_as;     // the name they are reported under, when not the entry's
    std::string data;
    std::vector<FakeNode> children;
};

namespace fake {

// The drive; paths such as "R\SUB\*.*" start from its top folder.
FakeNode& drive();
// Empties the drive, the console and the counters.
void reset();
FakeNode& add_dir(FakeNode& parent, const std::string& name, unsigned char attrib = 0x10);
FakeNode& add_file(FakeNode& parent, const std::string& name, const std::string& data = "",
                   unsigned char attrib = 0x20);
// The node at `path`, or nullptr.
FakeNode* find(const std::string& path);

extern std::string console;
extern std::string errors;
// Bytes that writes may still put out before they fail; -1 for no limit.
extern long write_budget;
// Bytes each file of the upload gives before its reads fail; -1 for no limit.
extern long read_fails_after;
// Whether standard error is a terminal, for the closing summary.
extern bool error_is_terminal;
// Whether standard output is a terminal, where progress lines are rewritten.
extern bool output_is_terminal;
// The host the program runs on: MS-DOS's, unless a test makes it another.
extern struct host_traits host;
// Runs `before_search` just before search number `change_at_search` of a
// run (counted from 1), so a test can change the drive under the walk.
extern int searches_started;
// A run that broke a rule of the platform interface, such as opening an
// upload file outside the folders searched or given, ends with this
// status whatever the program returned; `errors` then says which.
enum { RULE_BROKEN = 99 };
extern std::set<std::string> searched_folders;
extern std::set<std::string> anchors;
extern std::string rule_broken;
extern int change_at_search;
extern std::function<void()> before_search;
// What run_interrupted() answers: the keyboard broke into the run.
extern bool interrupted;
// Searches answer SEARCH_STOPPED, as once a break at the keyboard is seen.
extern bool searches_stopped;
// Handles open at once at most, as FILES= sets it; -1 for no limit. Like
// MS-DOS 2, a create beyond the limit still makes the file, then fails.
extern long handle_limit;
// What tree_read_failure() answers once the walk is over, one reason at a
// time, each with the path it concerns.
extern std::vector<std::pair<std::string, std::string>> tree_read_failures;
// The same for tree_read_warning().
extern std::vector<std::pair<std::string, std::string>> tree_read_warnings;

// What the program did, in order, one line each: "search PATTERN",
// "open list PATH", "open upload PATH" (with " refused" when it failed),
// "create PATH", "remove PATH". Each run starts it afresh.
extern std::vector<std::string> actions;

int run(const std::vector<std::string>& args);  // the whole program

}  // namespace fake
