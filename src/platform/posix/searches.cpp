// Directory search on Linux. Host folders are shown the way an MS-DOS
// program sees a long-name volume: ".", "..", subfolders, then the other
// entries, each group by short name. A search's folder is opened part by
// part from the one above, never through a link inside the scanned tree.
#include "searches.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "../platform.h"
#include "archive_tree.h"
#include "failure.h"
#include "file_probes.h"
#include "reader_client.h"
#include "folders.h"
#include "host_paths.h"

namespace {

// The folders of the searches under way, each inside the one before.
std::vector<ListingPtr> searches;

// A host folder's files are looked at ahead of the walk while it is searched.
// `name` is the part of the path that named it in the folder before.
void push_search(ListingPtr listing, const std::string* name = nullptr)
{
    if (listing->archive_folder < 0) {
        const Listing* parent = searches.empty() || name == nullptr ? nullptr : searches.back().get();
        const Entry* entry = parent != nullptr && parent->archive_folder < 0 ? lookup(*parent, *name) : nullptr;
        probe_folder(*listing, entry != nullptr ? parent : nullptr, entry != nullptr ? parent->host_of(*entry) : nullptr);
    }
    searches.push_back(std::move(listing));
}

void pop_search()
{
    stop_probing(*searches.back());
    searches.pop_back();
}

// No thread looks at a folder once the program ends.
struct SearchesEnd {
    SearchesEnd() = default;
    SearchesEnd(const SearchesEnd&) = delete;
    SearchesEnd& operator=(const SearchesEnd&) = delete;
    ~SearchesEnd()
    {
        while (!searches.empty()) pop_search();
        end_probes();
    }
} searches_end;

// Each level of the walk keeps a folder open.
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

// The search order is by short name, the entries are by host name and the
// host names lie as the folder was read: each entry of a large folder is
// somewhere else in memory. The entries a few steps ahead, and their host
// names, which the matching reads, are asked for before they are needed.
void ask_for(const void* bytes)
{
#if defined(__x86_64__) || defined(__i386__)
    // GCC 12 drops __builtin_prefetch here; the instruction itself stays.
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(bytes)));
#else
    __builtin_prefetch(bytes);
#endif
}

void ask_for_entries_ahead(const Listing& listing, unsigned position)
{
    enum { ENTRY_AHEAD = 16, HOST_AHEAD = 8 };
    const uint32_t size = listing.shown;
    if (position + ENTRY_AHEAD < size) ask_for(&listing.shown_at(position + ENTRY_AHEAD));
    if (position + HOST_AHEAD < size) ask_for(listing.host_of(listing.shown_at(position + HOST_AHEAD)));
}

void fill(struct search_record* record, unsigned level, unsigned position)
{
    fill_search_record(record, *searches[level], level, position);
    ask_for_entries_ahead(*searches[level], position);
}

// Moves a search on by `count` entries.
int advance(struct search_record* record, int count)
{
    SearchState state;
    memcpy(&state, record->search_state, sizeof state);
    if (state.level >= searches.size() || searches[state.level]->serial != state.serial) return SEARCH_NONE;
    size_t size = searches[state.level]->shown;
    size_t position = std::min<size_t>(size_t(state.position) + size_t(count), size);
    state.position = unsigned(position);
    memcpy(record->search_state, &state, sizeof state);
    if (position >= size) return SEARCH_NONE;
    fill(record, state.level, state.position);
    return SEARCH_FOUND;
}

// A scan root that is a file is an archive, read in place; -1 when the
// root is something else.
int read_archive_root(const std::string& root, ListingPtr& listing)
{
    struct stat st;
    std::string host = host_form(root);
    if (host.empty() || stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    listing = archive_top_listing(host, root);
    return listing != nullptr ? 0 : SEARCH_FAILED;
}

ListingPtr read_child(const Listing& parent, const std::string& part, const std::string& key)
{
    if (parent.archive_folder >= 0) {
        return archive_child_listing(parent, part, key);
    }
    bool kept;
    ListingPtr archive = archive_kept_listing(parent, lookup(parent, part), key, kept);
    if (kept) return archive;
    int fd = open_child(parent, part);
    if (fd < 0) {
        fail_with(errno, -1);
        return nullptr;
    }
    ListingPtr child = read_listing(fd, key);
    if (child == nullptr) fail_with(errno, -1);
    return child;
}

// The folder of a pattern "DIR\*.*", or false for any other pattern.
bool folder_of(const std::string& pattern, std::string& folder)
{
    size_t size = pattern.size();
    if (size < 4 || pattern.compare(size - 3, 3, "*.*") != 0 || !is_separator(pattern[size - 4])) return false;
    folder = pattern.substr(0, size - 4);
    // The host's top folder keeps its separator.
    if (folder.empty()) folder = pattern.substr(0, size - 3);
    return true;
}

}  // namespace

const Listing* listing_of_search(const std::string& directory)
{
    for (auto it = searches.rbegin(); it != searches.rend(); ++it) {
        if ((*it)->key == directory) return it->get();
    }
    return nullptr;
}

int search_first(const char* pattern, struct search_record* record, int)
{
    allow_deep_walks();
    std::string dir;
    if (!folder_of(pattern, dir)) return fail_with(EINVAL, SEARCH_FAILED);
    while (!searches.empty() && !is_within(dir, searches.back()->key)) pop_search();
    ListingPtr archive;
    if (searches.empty()) {
        int archive_read = read_archive_root(dir.substr(0, anchor_length(dir)), archive);
        if (archive_read == SEARCH_FAILED) return SEARCH_FAILED;
        if (archive_read == 0) push_search(std::move(archive));
    }
    if (searches.empty()) {
        size_t from = anchor_length(dir);
        int anchored = anchor_folder(dir.substr(0, from));
        int fd = anchored >= 0 ? anchored : open_host_directory(dir.substr(0, from));
        if (fd < 0) return fail_with(errno, SEARCH_FAILED);
        // A root that can be listed but not searched would hide its
        // descriptions and subfolders: no entry of it could be opened.
        // Opened anew, it is also read from its start.
        int searched = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int error = errno;
        if (fd != anchored) close(fd);
        if (searched < 0) return fail_with(error, SEARCH_FAILED);
        ListingPtr root = read_listing(searched, dir.substr(0, from));
        if (root == nullptr) return fail_with(errno, SEARCH_FAILED);
        push_search(std::move(root));
    }
    // Descend from the deepest folder already read, one part at a time.
    size_t at = searches.back()->key.size();
    while (at < dir.size()) {
        while (at < dir.size() && is_separator(dir[at])) at++;
        size_t end = at;
        while (end < dir.size() && !is_separator(dir[end])) end++;
        if (end == at) break;
        std::string part = dir.substr(at, end - at);
        ListingPtr child = read_child(*searches.back(), part, dir.substr(0, end));
        if (child == nullptr) return SEARCH_FAILED;
        push_search(std::move(child), &part);
        at = end;
    }
    fill(record, unsigned(searches.size() - 1), 0);
    return SEARCH_FOUND;
}

const char* search_host_name(const struct search_record* record)
{
    SearchState state;
    memcpy(&state, record->search_state, sizeof state);
    if (state.level >= searches.size() || searches[state.level]->serial != state.serial) return record->search_name;
    const Listing& listing = *searches[state.level];
    if (state.position >= listing.shown) return record->search_name;
    return listing.host_of(listing.shown_at(state.position));
}

int search_next(struct search_record* record) { return advance(record, 1); }

int search_skip(struct search_record* record, int count) { return count <= 0 ? SEARCH_FOUND : advance(record, count); }

namespace {

// The listing and entry a record holds, or false.
bool entry_of(const struct search_record* record, const Listing** listing, const Entry** entry)
{
    SearchState state;
    memcpy(&state, record->search_state, sizeof state);
    if (state.level >= searches.size() || searches[state.level]->serial != state.serial) return false;
    *listing = searches[state.level].get();
    if (state.position >= (*listing)->shown) return false;
    *entry = &(*listing)->shown_at(state.position);
    return true;
}

// Archives a little ahead of this entry go to readers of their own, so
// several are read at once.
void read_archives_ahead(const Listing& listing, uint32_t position)
{
    constexpr uint32_t READ_AHEAD_ENTRIES = 64;
    if (!archives_probed(listing)) return;
    for (uint32_t ahead = position + 1; ahead < listing.shown && ahead <= position + READ_AHEAD_ENTRIES; ahead++) {
        if (!reader_ahead_idle()) return;
        if (!probed_archive(listing, ahead)) continue;
        const Entry& entry = listing.shown_at(ahead);
        int64_t size = 0;
        int fd = open_regular_file(listing.fd, listing.host_of(entry), &size);
        if (fd >= 0) read_archive_ahead(fd, listing.key + "\\" + entry.name);
    }
}

}  // namespace

int search_opens_as_folder(const struct search_record* record)
{
    const Listing* listing;
    const Entry* entry;
    if (!entry_of(record, &listing, &entry) || (entry->attrib & ATTRIB_DIRECTORY)) return 0;
    if (listing->archive_folder >= 0) return archive_entry_is_archive(*listing, *entry) ? 1 : 0;
    if (archive_bound_reached()) return 0;
    archive_forget_host_file();
    SearchState state;
    memcpy(&state, record->search_state, sizeof state);
    if (probed_plain(*listing, state.position)) return 0;
    read_archives_ahead(*listing, state.position);
    int64_t size = 0;
    int fd = open_regular_file(listing->fd, listing->host_of(*entry), &size);
    if (fd < 0) return 0;  // a link, a pipe, a device: listed, never read
    return archive_keep_host_file(*listing, *entry, fd, size) ? 1 : 0;
}

const char* search_host_path(const struct search_record* record, const char* name)
{
    SearchState state;
    memcpy(&state, record->search_state, sizeof state);
    if (state.level >= searches.size() || searches[state.level]->serial != state.serial) return nullptr;
    static std::string path;
    path = searches[0]->key;
    auto add = [](const char* part) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += part;
    };
    std::vector<const Listing*> levels;
    for (size_t level = 0; level <= state.level; level++) levels.push_back(searches[level].get());
    for (const std::string& part : host_spelled_parts(levels)) add(part.c_str());
    if (strcmp(name, ".") != 0) add(name);
    path = printable(path);
    return path.c_str();
}

const char* search_other_name(const struct search_record* record, int index, const char** report_as)
{
    const Listing* listing;
    const Entry* entry;
    if (!entry_of(record, &listing, &entry)) return nullptr;
    return archive_other_name(*listing, *entry, index, report_as);
}
