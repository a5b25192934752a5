// The platform on Linux. Host folders are shown the way an MS-DOS program
// sees a long-name volume: ".", "..", subdirectories, then other entries,
// each group by short name. The program's paths resolve back to host
// entries part by part, never through a link inside the scanned tree.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../platform.h"
#include "listing.h"

namespace {

// What the search record's reserved bytes carry.
struct SearchState {
    unsigned serial;
    unsigned level;
    unsigned position;
};
static_assert(sizeof(SearchState) <= sizeof(ffblk::ff_reserved), "search state must fit ffblk");

std::vector<std::string> anchors;
// The directories of the searches under way, each inside the one before.
std::vector<ListingPtr> searches;

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string host_form(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool is_within(const std::string& path, const std::string& key)
{
    if (path.compare(0, key.size(), key) != 0) return false;
    if (path.size() == key.size()) return true;
    return is_separator(path[key.size()]) || (!key.empty() && is_separator(key.back()));
}

std::vector<std::string> parts_of(const std::string& path, size_t from)
{
    std::vector<std::string> parts;
    size_t at = from;
    while (at < path.size()) {
        size_t end = at;
        while (end < path.size() && !is_separator(path[end])) end++;
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// The longest anchor that `path` lies in, or the whole path when none does.
size_t anchor_length(const std::string& path)
{
    size_t best = std::string::npos;
    for (const std::string& anchor : anchors) {
        if (is_within(path, anchor) && (best == std::string::npos || anchor.size() > best)) best = anchor.size();
    }
    return best == std::string::npos ? path.size() : best;
}

int open_host_directory(const std::string& path)
{
    std::string host = host_form(path);
    if (host.empty()) return -1;
    return open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Each level of the walk keeps a directory open.
void allow_deep_walks()
{
    static bool raised = false;
    if (raised) return;
    raised = true;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    rlim_t wanted = LEVEL_COUNT + 64;
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

void fill(struct ffblk* ffblk, unsigned level, unsigned position)
{
    const Listing& listing = *searches[level];
    const Entry& entry = listing.entries[listing.order[position]];
    SearchState state = {listing.serial, level, position};
    memcpy(ffblk->ff_reserved, &state, sizeof state);
    ffblk->ff_attrib = entry.attrib;
    ffblk->ff_ftime = 0;
    ffblk->ff_fdate = 0;
    ffblk->ff_fsize = 0;
    size_t size = std::min(entry.name.size(), sizeof ffblk->ff_name - 1);
    memcpy(ffblk->ff_name, entry.name.data(), size);
    ffblk->ff_name[size] = 0;
}

// Moves a search on by `count` entries.
int advance(struct ffblk* ffblk, int count)
{
    SearchState state;
    memcpy(&state, ffblk->ff_reserved, sizeof state);
    if (state.level >= searches.size() || searches[state.level]->serial != state.serial) return -1;
    size_t size = searches[state.level]->entries.size();
    size_t position = std::min<size_t>(size_t(state.position) + size_t(count), size);
    state.position = unsigned(position);
    memcpy(ffblk->ff_reserved, &state, sizeof state);
    if (position >= size) return -1;
    fill(ffblk, state.level, state.position);
    return 0;
}

// A directory that stays open while its file is used.
struct Directory {
    int fd = -1;
    bool owned = false;
    ~Directory()
    {
        if (owned && fd >= 0) close(fd);
    }
    void take(int new_fd)
    {
        if (owned && fd >= 0) close(fd);
        fd = new_fd;
        owned = true;
    }
};

// Resolves the directory of a file path and the host name of the file in
// it; `name` is left as the program spells it when no entry resolves.
// A file read from a folder the walk is searching is looked up in the
// walk's own copy, so it is the entry the walk showed and the folder is
// not read again; a file to create or remove needs the folder as it is.
enum class Lookup { current, snapshot_will_do };

bool resolve_file(const std::string& path, Directory& directory, std::string& name, bool& exists,
                  Lookup how = Lookup::current)
{
    size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1])) cut--;
    if (cut == 0) return false;
    std::string dir = path.substr(0, cut - 1);
    name = path.substr(cut);
    if (name.empty() || name == "." || name == "..") return false;

    size_t from = anchor_length(dir);
    const Listing* start = nullptr;
    for (auto it = searches.rbegin(); it != searches.rend() && start == nullptr; ++it) {
        if (is_within(dir, (*it)->key) && (*it)->key.size() >= from) start = it->get();
    }
    if (start != nullptr) {
        directory.fd = start->fd;
        from = start->key.size();
    } else {
        directory.take(open_host_directory(dir.substr(0, from)));
        if (directory.fd < 0) return false;
    }
    std::vector<std::string> parts = parts_of(dir, from);
    for (const std::string& part : parts) {
        ListingPtr listing = read_listing(dup(directory.fd), dir);
        if (listing == nullptr) return false;
        directory.take(open_child(*listing, part));
        if (directory.fd < 0) return false;
    }
    const Listing* in = start;
    ListingPtr fresh;
    if (how == Lookup::current || !parts.empty() || start == nullptr) {
        fresh = read_listing(dup(directory.fd), dir);
        if (fresh == nullptr) return false;
        in = fresh.get();
    }
    const Entry* entry = lookup(*in, name);
    exists = entry != nullptr;
    if (exists) name = entry->host;
    return true;
}

// Opens a regular file without following a link or waiting on a pipe.
int open_regular(int directory_fd, const std::string& name, int flags)
{
    int fd = openat(directory_fd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & O_ACCMODE) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Progress lines have no line feed; on a terminal they must still be seen.
void flush_now_and_then()
{
    static const bool terminal = isatty(STDOUT_FILENO) == 1;
    static struct timespec last;
    if (!terminal) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long elapsed_ms = (now.tv_sec - last.tv_sec) * 1000 + (now.tv_nsec - last.tv_nsec) / 1000000;
    if (elapsed_ms >= 40) {
        fflush(stdout);
        last = now;
    }
}

int count_descriptors()
{
    int open_count = -1;  // the folder read here is open too
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (struct dirent* entry = readdir(fds)) {
            if (entry->d_name[0] != '.') open_count++;
        }
        closedir(fds);
    }
    return open_count;
}

int descriptors_at_start = 0;

// With GAVREL_CHECK_DESCRIPTORS set, the exit counts what is still open
// once the searches are closed, and fails the run when anything leaked.
void check_descriptors()
{
    searches.clear();
    int open_count = count_descriptors();
    fflush(stdout);
    fprintf(stderr, "gavrel: %d descriptors open at exit, %d at start\n", open_count, descriptors_at_start);
    if (open_count > descriptors_at_start) _exit(70);
}

bool start_checking_descriptors()
{
    if (getenv("GAVREL_CHECK_DESCRIPTORS") == nullptr) return false;
    descriptors_at_start = count_descriptors();
    return atexit(check_descriptors) == 0;
}

}  // namespace

void anchor_path(const char* path)
{
    static bool checking = start_checking_descriptors();
    (void)checking;
    anchors.emplace_back(path);
}

int findfirst(const char* pattern, struct ffblk* ffblk, int)
{
    allow_deep_walks();
    std::string text = pattern;
    if (text.size() < 4 || text.compare(text.size() - 3, 3, "*.*") != 0 || !is_separator(text[text.size() - 4]))
        return -1;
    std::string dir = text.substr(0, text.size() - 4);
    while (!searches.empty() && !is_within(dir, searches.back()->key)) searches.pop_back();
    if (searches.empty()) {
        size_t from = anchor_length(dir);
        int fd = open_host_directory(dir.substr(0, from));
        if (fd < 0) return -1;
        ListingPtr root = read_listing(fd, dir.substr(0, from));
        if (root == nullptr) return -1;
        searches.push_back(std::move(root));
    }
    // Descend from the deepest directory already read, one part at a time.
    size_t at = searches.back()->key.size();
    while (at < dir.size()) {
        while (at < dir.size() && is_separator(dir[at])) at++;
        size_t end = at;
        while (end < dir.size() && !is_separator(dir[end])) end++;
        if (end == at) break;
        int fd = open_child(*searches.back(), dir.substr(at, end - at));
        if (fd < 0) return -1;
        ListingPtr child = read_listing(fd, dir.substr(0, end));
        if (child == nullptr) return -1;
        searches.push_back(std::move(child));
        at = end;
    }
    fill(ffblk, unsigned(searches.size() - 1), 0);
    return 0;
}

int findnext(struct ffblk* ffblk) { return advance(ffblk, 1); }

int findskip(struct ffblk* ffblk, int count) { return count <= 0 ? 0 : advance(ffblk, count); }

int file_open_list(const char* path)
{
    std::string host = host_form(path);
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int file_open_upload(const char* path)
{
    Directory directory;
    std::string name;
    bool exists = false;
    if (!resolve_file(path, directory, name, exists, Lookup::snapshot_will_do) || !exists) return -1;
    return open_regular(directory.fd, name, O_RDONLY);
}

int file_create(const char* path)
{
    Directory directory;
    std::string name;
    bool exists = false;
    if (!resolve_file(path, directory, name, exists)) return -1;
    return open_regular(directory.fd, name, O_WRONLY | O_CREAT | O_TRUNC);
}

int file_remove(const char* path)
{
    Directory directory;
    std::string name;
    bool exists = false;
    if (!resolve_file(path, directory, name, exists) || !exists) return -1;
    return unlinkat(directory.fd, name.c_str(), 0);
}

int file_read(int handle, unsigned char* buffer, int size)
{
    ssize_t got;
    do got = read(handle, buffer, size_t(size));
    while (got < 0 && errno == EINTR);
    return int(got);
}

int file_write(int handle, const unsigned char* buffer, int size)
{
    ssize_t wrote;
    do wrote = write(handle, buffer, size_t(size));
    while (wrote < 0 && errno == EINTR);
    return int(wrote);
}

int file_seek_end(int handle)
{
    off_t end = lseek(handle, 0, SEEK_END);
    if (end < 0) return -1;
    return end > INT_MAX ? INT_MAX : int(end);
}

int file_close(int handle) { return close(handle); }

void console_write(const char* text)
{
    fputs(text, stdout);
    flush_now_and_then();
}

void console_error(const char* text)
{
    fflush(stdout);
    fputs(text, stderr);
}
