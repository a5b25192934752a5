// An in-memory platform for the scanner's unit tests.
#include "fake_platform.h"

#include <cstring>
#include <set>

#include "ascii.h"
#include "gavrel.h"
#include "platform/platform.h"

namespace {

// Stands in for the operating system in tests by answering the platform calls from a tree of nodes
// in memory. A test calls reset() first, since that makes the top node a folder and lookups fail
// without it, then builds the tree and calls run(). Paths are resolved by find(), searches go
// through fill(), and an open file is an index into one handle table. What fill() learns about the
// latest entry is kept in shared variables that the later questions about that entry read. Calls
// that touch the tree also log themselves in the action list, which a test can compare.
FakeNode top;

struct Open {
    std::string path;
    std::string data;
    size_t position = 0;
    bool writing = false;
    bool used = false;
    bool upload = false;  // opened as a file of the scanned tree
};
// A handle is an index here. Closing leaves the slot in place, so numbers are not reused until
// reset() empties the table.
std::vector<Open> handles;
// These four describe the entry that fill() produced last, whichever record it was for. A caller
// must ask about an entry before it moves any search on.
std::string host_name_of_last;
std::vector<std::string> other_names_of_last;
std::string other_names_report_as_of_last;
bool last_is_archive = false;

// Compares without regard to ASCII case, as MS-DOS names do. The casts keep bytes above 127 from
// turning negative.
bool same(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (ascii_upper((unsigned char)a[i]) != ascii_upper((unsigned char)b[i])) return false;
    }
    return true;
}

// "R\SUB" gives "R" and "SUB". An empty path gives one empty part, not none, so find("") looks for
// a child with an empty name and does not return the top folder.
std::vector<std::string> split(const std::string& path)
{
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (c == '\\') parts.emplace_back();
        else parts.back() += c;
    }
    return parts;
}

FakeNode* child_of(FakeNode& parent, const std::string& name)
{
    for (FakeNode& child : parent.children) {
        if (same(child.name, name)) return &child;
    }
    return nullptr;
}

// Sets `name` to the last part and returns the folder that should hold it: "W\OUT.TXT" gives
// "OUT.TXT" and the node of W. An archive without the directory bit is no parent, so nothing can
// be created or removed inside one.
FakeNode* parent_of(const std::string& path, std::string& name)
{
    size_t cut = path.rfind('\\');
    if (cut == std::string::npos) {
        name = path;
        return &top;
    }
    name = path.substr(cut + 1);
    FakeNode* dir = fake::find(path.substr(0, cut));
    return dir != nullptr && (dir->attrib & ATTRIB_DIRECTORY) ? dir : nullptr;
}

// The entries a search of `dir` returns: "." and "..", then the children
// in their stored order, but no hidden or system entry and no label.
std::vector<FakeNode> listing_of(const FakeNode& dir)
{
    std::vector<FakeNode> entries(dir.drive_root ? 0 : 2);
    if (!dir.drive_root) {
        entries[0].name = ".";
        entries[1].name = "..";
        entries[0].attrib = entries[1].attrib = ATTRIB_DIRECTORY;
    }
    for (const FakeNode& child : dir.children) {
        if ((child.attrib & (ATTRIB_HIDDEN | ATTRIB_SYSTEM | ATTRIB_LABEL)) == 0) entries.push_back(child);
    }
    return entries;
}

// The place of a search, copied as raw bytes into the caller's record, so it must stay trivially
// copyable and fit there. The folder is a plain pointer: it dangles if the vector holding that
// node reallocates during the search.
struct State {
    FakeNode* dir;
    unsigned position;
};

// Builds the listing afresh at each step, so a search sees changes made to the folder meanwhile,
// and an entry removed earlier in the order shifts the later ones down by one position.
int fill(struct search_record* record, State state)
{
    std::vector<FakeNode> entries = listing_of(*state.dir);
    // Saved before the end check, so the record also holds the position of a search that has run
    // out.
    memcpy(record->search_state, &state, sizeof state);
    if (state.position >= entries.size()) return -1;
    const FakeNode& entry = entries[state.position];
    memset(record->search_name, 0, sizeof record->search_name);
    // 12 characters are an 8.3 name with its dot: 8 + 1 + 3.
    strncpy(record->search_name, entry.name.c_str(), 12);
    record->search_attrib = entry.attrib;
    host_name_of_last = entry.host.empty() ? entry.name : entry.host;
    other_names_of_last = entry.other_names;
    other_names_report_as_of_last = entry.other_names_report_as;
    last_is_archive = entry.archive;
    return 0;
}

// Closed slots stay in the table, so the open ones are counted. A limit of 0 refuses each open, a
// negative one refuses none.
bool out_of_handles()
{
    long open = 0;
    for (const Open& handle : handles) open += handle.used ? 1 : 0;
    return fake::handle_limit >= 0 && open >= fake::handle_limit;
}

// Takes a copy of the data, so a reader keeps the contents from the moment of opening even if the
// node is changed or removed later.
int open_handle(const std::string& path, const std::string& data, bool writing)
{
    if (out_of_handles()) return -1;
    Open open;
    open.path = path;
    open.data = data;
    open.writing = writing;
    open.used = true;
    handles.push_back(open);
    return int(handles.size() - 1);
}

}  // namespace

namespace fake {

std::string console;
std::string errors;
long write_budget = -1;
long read_fails_after = -1;
bool error_is_terminal = false;
bool output_is_terminal = false;
struct host_traits host = {1, 0, 1};
int searches_started = 0;
std::set<std::string> searched_folders;
std::set<std::string> anchors;
std::string rule_broken;
int change_at_search = 0;
std::function<void()> before_search;
bool interrupted = false;
bool searches_stopped = false;
long handle_limit = -1;
std::vector<std::pair<std::string, std::string>> tree_read_failures;
std::vector<std::pair<std::string, std::string>> tree_read_warnings;
std::vector<std::string> actions;

FakeNode& drive() { return top; }

// Destroys the whole tree, so node pointers and references from before are invalid afterwards.
void reset()
{
    top = FakeNode();
    // A new node has the attribute of a plain file, and find() refuses to descend from one.
    top.attrib = ATTRIB_DIRECTORY;
    handles.clear();
    console.clear();
    errors.clear();
    write_budget = -1;
    read_fails_after = -1;
    error_is_terminal = false;
    output_is_terminal = false;
    host = {1, 0, 1};
    searches_started = 0;
    searched_folders.clear();
    anchors.clear();
    rule_broken.clear();
    change_at_search = 0;
    before_search = nullptr;
    interrupted = false;
    searches_stopped = false;
    handle_limit = -1;
    tree_read_failures.clear();
    tree_read_warnings.clear();
    actions.clear();
}

// The reference lasts until another child is added to the same parent, which may move the
// children. Look nodes up with find() once the siblings are in place.
FakeNode& add_dir(FakeNode& parent, const std::string& name, unsigned char attrib)
{
    FakeNode node;
    node.name = name;
    node.attrib = attrib;
    parent.children.push_back(node);
    return parent.children.back();
}

FakeNode& add_file(FakeNode& parent, const std::string& name, const std::string& data, unsigned char attrib)
{
    FakeNode node;
    node.name = name;
    node.attrib = attrib;
    node.data = data;
    parent.children.push_back(node);
    return parent.children.back();
}

FakeNode* find(const std::string& path)
{
    FakeNode* node = &top;
    for (const std::string& part : split(path)) {
        // Tested before each step down, so the last part may name a plain file while each part
        // before it must be a folder or an archive.
        if (node == nullptr || !((node->attrib & ATTRIB_DIRECTORY) || node->archive)) return nullptr;
        node = child_of(*node, part);
    }
    return node;
}

// Clears the records of rules and actions but keeps the console and error text, which adds up over
// several runs until reset().
int run(const std::vector<std::string>& args)
{
    // The argument pointers lead into these copies, which must outlive the run and keep their
    // size.
    std::vector<std::string> copies = args;
    std::vector<char*> arguments;
    static char program[] = "GAVREL";
    arguments.push_back(program);
    for (std::string& arg : copies) arguments.push_back(&arg[0]);
    arguments.push_back(nullptr);
    searched_folders.clear();
    anchors.clear();
    rule_broken.clear();
    actions.clear();
    int status = gavrel_run(arguments.data());
    if (rule_broken.empty()) return status;
    errors += "fake platform: " + rule_broken + "\n";
    return RULE_BROKEN;
}

}  // namespace fake

void anchor_path(const char* path) { fake::anchors.insert(path); }

int search_first(const char* pattern, struct search_record* record, int)
{
    fake::searches_started++;
    fake::actions.push_back(std::string("search ") + pattern);
    // The hook runs before the folder is looked up, since it may change the tree. It may also set
    // `searches_stopped` and have this same search answer to it.
    if (fake::before_search && fake::searches_started == fake::change_at_search) fake::before_search();
    if (fake::searches_stopped) return SEARCH_STOPPED;
    std::string text = pattern;
    if (text.size() < 4 || text.substr(text.size() - 4) != "\\*.*") return SEARCH_FAILED;
    // "R\SUB\*.*" is recorded as "R\SUB". This happens before the lookup, so a folder whose search
    // fails still counts as searched.
    fake::searched_folders.insert(text.substr(0, text.size() - 4));
    FakeNode* dir = fake::find(text.substr(0, text.size() - 4));
    if (dir == nullptr || !((dir->attrib & ATTRIB_DIRECTORY) || dir->archive) || dir->search_fails)
        return SEARCH_FAILED;
    return fill(record, State{dir, 0});
}

int search_next(struct search_record* record) { return search_skip(record, 1); }

// Each step goes through fill(), which writes the new position back: from position 0 a count of 3
// ends on position 3. Running out on the way returns -1, and a count of 0 leaves the record as it
// was.
int search_skip(struct search_record* record, int count)
{
    if (fake::searches_stopped) return SEARCH_STOPPED;
    State state;
    memcpy(&state, record->search_state, sizeof state);
    for (int i = 0; i < count; i++) {
        state.position++;
        if (fill(record, state) != 0) return -1;
    }
    return 0;
}

int file_open_list(const char* path)
{
    fake::actions.push_back(std::string("open list ") + path);
    FakeNode* node = fake::find(path);
    if (node == nullptr || (node->attrib & ATTRIB_DIRECTORY)) return -1;
    return open_handle(path, node->data, false);
}

static int open_upload(const char* path);

// Logged after the attempt, unlike the other calls, because the line tells whether it was refused.
int file_open_upload(const char* path)
{
    int handle = open_upload(path);
    fake::actions.push_back(std::string("open upload ") + path + (handle < 0 ? " refused" : ""));
    return handle;
}

static int open_upload(const char* path)
{
    // The interface's rule: only in a folder searched or given.
    std::string folder = path;
    size_t cut = folder.find_last_of('\\');
    folder = cut == std::string::npos ? "" : folder.substr(0, cut);
    // These sets compare exactly, unlike find(), so the program must spell the folder with the
    // same case it used to search or declare it.
    if (!fake::searched_folders.count(folder) && !fake::anchors.count(folder)) {
        fake::rule_broken = std::string("opened ") + path + " outside the folders searched or given";
        return -1;
    }
    FakeNode* node = fake::find(path);
    if (node == nullptr || (node->attrib & ATTRIB_DIRECTORY) || node->special) return -1;
    int handle = open_handle(path, node->data, false);
    handles[size_t(handle)].upload = true;
    return handle;
}

// An existing file is emptied and a new one added before a handle is sought, so both happen even
// when no handle is left.
int file_create(const char* path)
{
    fake::actions.push_back(std::string("create ") + path);
    std::string name;
    FakeNode* dir = parent_of(path, name);
    if (dir == nullptr) return -1;
    FakeNode* node = child_of(*dir, name);
    if (node == nullptr) node = &fake::add_file(*dir, name);
    if (node->attrib & (ATTRIB_DIRECTORY | ATTRIB_READ_ONLY)) return -1;
    node->data.clear();
    return open_handle(path, "", true);
}

int file_read(int handle, unsigned char* buffer, int size)
{
    Open& open = handles[size_t(handle)];
    size_t count = std::min(size_t(size), open.data.size() - open.position);
    // With a limit of 10 and a buffer of 16, a file of 40 bytes gives 10 bytes and then -1. A file
    // of exactly 10 bytes also fails where its end would be, while a shorter one ends normally
    // with 0.
    if (open.upload && fake::read_fails_after >= 0) {
        if (open.position >= size_t(fake::read_fails_after)) return -1;
        count = std::min(count, size_t(fake::read_fails_after) - open.position);
    }
    memcpy(buffer, open.data.data() + open.position, count);
    open.position += count;
    return int(count);
}

// The budget is shared by all handles. With 20 left, two writes of 16 put out 16 and then 4, a
// short count, and the next returns -1. Data goes to the node found by path, so writing fails once
// the file is removed.
int file_write(int handle, const unsigned char* buffer, int size)
{
    Open& open = handles[size_t(handle)];
    long count = size;
    if (fake::write_budget >= 0 && count > fake::write_budget) count = fake::write_budget;
    if (count == 0) return -1;
    if (fake::write_budget >= 0) fake::write_budget -= count;
    FakeNode* node = fake::find(open.path);
    if (node == nullptr) return -1;
    node->data.append(reinterpret_cast<const char*>(buffer), size_t(count));
    return int(count);
}

// Returns a length and moves nothing: that of the copy for a reader, and the node's present one
// for a writer, whose writes append anyway.
int file_seek_end(int handle)
{
    Open& open = handles[size_t(handle)];
    if (!open.writing) return int(open.data.size());
    FakeNode* node = fake::find(open.path);
    return node == nullptr ? -1 : int(node->data.size());
}

int file_close(int handle)
{
    Open& open = handles[size_t(handle)];
    if (!open.used) return -1;
    open.used = false;
    return 0;
}

void file_remove_if_run_ends_empty(const char*) {}

// Passes over folders, even one of the same name. A handle already open for reading keeps its copy
// of the data.
int file_remove(const char* path)
{
    fake::actions.push_back(std::string("remove ") + path);
    std::string name;
    FakeNode* dir = parent_of(path, name);
    if (dir == nullptr) return -1;
    for (size_t i = 0; i < dir->children.size(); i++) {
        if (same(dir->children[i].name, name) && !(dir->children[i].attrib & ATTRIB_DIRECTORY)) {
            dir->children.erase(dir->children.begin() + long(i));
            return 0;
        }
    }
    return -1;
}

// The walk asks for the host name of the entry it was just given.
const char* search_host_name(const struct search_record*) { return host_name_of_last.c_str(); }

int same_file(const char* first, const char* second) { return same(first, second); }

int folder_within(const char* inner, const char* outer)
{
    std::string in = inner, out = outer;
    // The backslash test keeps "RX" from counting as inside "R", while "R\SUB" does, and a folder
    // is within itself.
    return same(in, out) || (in.size() > out.size() && same(in.substr(0, out.size()), out) && in[out.size()] == '\\');
}

const char* failure_reason() { return "the fake platform said no"; }

void console_write(const char* text) { fake::console += text; }

void console_error(const char* text) { fake::errors += text; }

int console_error_is_terminal() { return fake::error_is_terminal; }
int console_output_is_terminal() { return fake::output_is_terminal; }
const struct host_traits* this_host() { return &fake::host; }
int run_interrupted() { return fake::interrupted ? 1 : 0; }
// Tells the reasons one at a time, then starts over for the next run.
static const char* tell_next(const std::vector<std::pair<std::string, std::string>>& reasons, size_t* told,
                             const char** path)
{
    // The count also restarts here for the next run, so a caller must ask until it gets nullptr.
    // One that stops early leaves the next run to begin in the middle, as reset() does not touch
    // the count.
    if (*told >= reasons.size()) {
        *told = 0;
        return nullptr;
    }
    const auto& reason = reasons[(*told)++];
    *path = reason.first.c_str();
    return reason.second.c_str();
}

const char* tree_read_failure(const char** path)
{
    static size_t told = 0;
    return tell_next(fake::tree_read_failures, &told, path);
}

const char* tree_read_warning(const char** path)
{
    static size_t told = 0;
    return tell_next(fake::tree_read_warnings, &told, path);
}

// The walk asks about the entry it was just given.
int search_opens_as_folder(const struct search_record*) { return last_is_archive ? 1 : 0; }

const char* path_as_shown(const char* path) { return path; }

// The fake host has no spelling but the 8.3 path.
const char* search_host_path(const struct search_record*, const char*) { return nullptr; }

const char* search_other_name(const struct search_record*, int index, const char** report_as)
{
    // Left alone when the entry has no such name, so the caller must set a default beforehand.
    if (!other_names_report_as_of_last.empty()) *report_as = other_names_report_as_of_last.c_str();
    // A negative index becomes a huge one in the cast and ends the list like any index past the
    // last name.
    return size_t(index) < other_names_of_last.size() ? other_names_of_last[size_t(index)].c_str() : nullptr;
}
