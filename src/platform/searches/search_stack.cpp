// The searches under way, one folder a level of the walk, and the
// platform's search calls over them, the same on Linux and Windows.
#include "search_stack.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "../platform.h"
#include "archive_tree.h"
#include "failure.h"

namespace {

// The folders of the searches under way, each inside the one before.
struct Searches {
    std::vector<SearchLevelPtr> levels;
    Searches() = default;
    Searches(const Searches&) = delete;
    Searches& operator=(const Searches&) = delete;
    // The deepest goes first, as the walk leaves them.
    ~Searches()
    {
        while (!levels.empty()) levels.pop_back();
        searches_ended();
    }
} searches;

std::vector<SearchLevelPtr>& levels = searches.levels;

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
    fill_search_record(record, *levels[level]->listing, level, position);
    ask_for_entries_ahead(*levels[level]->listing, position);
}

// The state a record holds, false when its search has ended since.
bool state_of(const struct search_record* record, SearchState& state)
{
    memcpy(&state, record->search_state, sizeof state);
    return state.level < levels.size() && levels[state.level]->listing->serial == state.serial;
}

// The level and entry a record holds, or false.
bool entry_of(const struct search_record* record, const SearchLevel** level, const Entry** entry,
              uint32_t* position = nullptr)
{
    SearchState state;
    if (!state_of(record, state)) return false;
    *level = levels[state.level].get();
    if (state.position >= (*level)->listing->shown) return false;
    *entry = &(*level)->listing->shown_at(state.position);
    if (position != nullptr) *position = state.position;
    return true;
}

// Moves a search on by `count` entries.
int advance(struct search_record* record, int count)
{
    SearchState state;
    if (!state_of(record, state)) return SEARCH_NONE;
    if (searches_stopped()) return SEARCH_STOPPED;
    size_t size = levels[state.level]->listing->shown;
    size_t position = std::min<size_t>(size_t(state.position) + size_t(count), size);
    state.position = unsigned(position);
    memcpy(record->search_state, &state, sizeof state);
    if (position >= size) return SEARCH_NONE;
    fill(record, state.level, state.position);
    return SEARCH_FOUND;
}

// The folder of a pattern "DIR\*.*", or false for any other pattern.
bool folder_of(const std::string& pattern, std::string& folder)
{
    size_t size = pattern.size();
    if (size < 4 || pattern.compare(size - 3, 3, "*.*") != 0 || !is_separator(pattern[size - 4])) return false;
    folder = pattern.substr(0, size - 4);
    if (keeps_its_separator(folder)) folder = pattern.substr(0, size - 3);
    return true;
}

}  // namespace

const SearchLevel* level_of_search(const std::string& directory)
{
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        if ((*it)->listing->key == directory) return it->get();
    }
    return nullptr;
}

int search_first(const char* pattern, struct search_record* record, int)
{
    if (searches_stopped()) return SEARCH_STOPPED;
    std::string dir;
    if (!folder_of(pattern, dir)) return fail_because("Invalid argument", SEARCH_FAILED);
    while (!levels.empty() && !is_within(dir, levels.back()->listing->key)) levels.pop_back();
    if (levels.empty()) {
        SearchLevelPtr root = read_search_root(dir);
        if (root == nullptr) return SEARCH_FAILED;
        levels.push_back(std::move(root));
    }
    // Descend from the deepest folder already read, one part at a time.
    size_t at = levels.back()->listing->key.size();
    while (at < dir.size()) {
        while (at < dir.size() && is_separator(dir[at])) at++;
        size_t end = at;
        while (end < dir.size() && !is_separator(dir[end])) end++;
        if (end == at) break;
        SearchLevelPtr child = read_search_child(*levels.back(), dir.substr(at, end - at), dir.substr(0, end));
        if (child == nullptr) return SEARCH_FAILED;
        levels.push_back(std::move(child));
        at = end;
    }
    fill(record, unsigned(levels.size() - 1), 0);
    return SEARCH_FOUND;
}

int search_next(struct search_record* record) { return advance(record, 1); }

int search_skip(struct search_record* record, int count) { return count <= 0 ? SEARCH_FOUND : advance(record, count); }

const char* search_host_name(const struct search_record* record)
{
    const SearchLevel* level;
    const Entry* entry;
    if (!entry_of(record, &level, &entry)) return record->search_name;
    return level->listing->host_of(*entry);
}

int search_opens_as_folder(const struct search_record* record)
{
    const SearchLevel* level;
    const Entry* entry;
    uint32_t position;
    if (!entry_of(record, &level, &entry, &position) || (entry->attrib & ATTRIB_DIRECTORY)) return 0;
    const Listing& listing = *level->listing;
    if (listing.archive_folder >= 0) return archive_entry_is_archive(listing, *entry) ? 1 : 0;
    if (archive_bound_reached()) return 0;
    archive_forget_host_file();
    int64_t size = 0;
    int fd = open_listed_file(*level, *entry, position, size);
    if (fd < 0) return 0;  // a link, a pipe, a device: listed, never read
    return archive_keep_host_file(listing, *entry, fd, size) ? 1 : 0;
}

const char* search_other_name(const struct search_record* record, int index, const char** report_as)
{
    const SearchLevel* level;
    const Entry* entry;
    if (!entry_of(record, &level, &entry)) return nullptr;
    return archive_other_name(*level->listing, *entry, index, report_as);
}

const char* search_host_path(const struct search_record* record, const char* name)
{
    SearchState state;
    if (!state_of(record, state)) return nullptr;
    static std::string path;
    path = levels[0]->listing->key;
    std::vector<const Listing*> walked;
    for (size_t level = 0; level <= state.level; level++) walked.push_back(levels[level]->listing.get());
    for (const std::string& part : host_spelled_parts(walked)) append_host_part(path, part.c_str());
    if (strcmp(name, ".") != 0) append_host_part(path, name);
    path = printable(path);
    return path.c_str();
}

const char* tree_read_failure(const char** path) { return archive_next_damage(path); }

const char* tree_read_warning(const char** path) { return archive_next_warning(path); }
