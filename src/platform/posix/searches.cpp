// Directory search on Linux: the host's side of the searches under way.
// Host folders are shown the way an MS-DOS program sees a long-name
// volume: ".", "..", subfolders, then the other entries, each group by
// short name. A search's folder is opened part by part from the one
// above, never through a link inside the scanned tree.
#include "searches.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "../platform.h"
#include "archive_tree.h"
#include "failure.h"
#include "reader_client.h"
#include "folders.h"
#include "host_paths.h"
#include "../searches/file_probes.h"
#include "../searches/search_stack.h"

namespace {

// A host folder's files are looked at ahead of the walk while it is
// searched, and no longer once the walk has left it.
struct ProbedLevel : SearchLevel {
    explicit ProbedLevel(ListingPtr read) : SearchLevel(std::move(read)) {}
    ~ProbedLevel() override { stop_probing(*listing); }
};

// `name` is the part of the path that named the folder in `parent`.
SearchLevelPtr probed(ListingPtr listing, const SearchLevel* parent = nullptr, const std::string* name = nullptr)
{
    if (listing == nullptr) return nullptr;
    if (listing->archive_folder < 0) {
        const Listing* above = parent == nullptr ? nullptr : parent->listing.get();
        const Entry* entry = above != nullptr && above->archive_folder < 0 ? lookup(*above, *name) : nullptr;
        if (entry == nullptr) above = nullptr;
        probe_folder(*listing, listing.get(), above, above != nullptr ? above->host_of(*entry) : nullptr);
    }
    return SearchLevelPtr(new ProbedLevel(std::move(listing)));
}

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

ListingPtr read_root_folder(const std::string& root)
{
    int anchored = anchor_folder(root);
    int fd = anchored >= 0 ? anchored : open_host_directory(root);
    if (fd < 0) {
        fail_with(errno, 0);
        return nullptr;
    }
    // A root that can be listed but not searched would hide its
    // descriptions and subfolders: no entry of it could be opened.
    // Opened anew, it is also read from its start.
    int searched = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = errno;
    if (fd != anchored) close(fd);
    if (searched < 0) {
        fail_with(error, 0);
        return nullptr;
    }
    ListingPtr listing = read_listing(searched, root);
    if (listing == nullptr) fail_with(errno, 0);
    return listing;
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

const Listing* listing_of_search(const std::string& directory)
{
    const SearchLevel* level = level_of_search(directory);
    return level != nullptr ? level->listing.get() : nullptr;
}

SearchLevelPtr read_search_root(const std::string& folder)
{
    allow_deep_walks();
    std::string root = folder.substr(0, anchor_length(folder));
    ListingPtr archive;
    int archive_read = read_archive_root(root, archive);
    if (archive_read == SEARCH_FAILED) return nullptr;
    if (archive_read == 0) return probed(std::move(archive));
    return probed(read_root_folder(root));
}

SearchLevelPtr read_search_child(const SearchLevel& parent, const std::string& part, const std::string& key)
{
    return probed(read_child(*parent.listing, part, key), &parent, &part);
}

// No thread looks at a folder once the program ends.
void searches_ended() { end_probes(); }

// The host's top folder keeps its separator.
bool keeps_its_separator(const std::string& folder) { return folder.empty(); }

void append_host_part(std::string& path, const char* part)
{
    if (!path.empty() && path.back() != '/') path += '/';
    path += part;
}

// Linux has no break at the keyboard: Ctrl-C ends the program at once.
bool searches_stopped() { return false; }

int open_listed_file(const SearchLevel& level, const Entry& entry, uint32_t position, int64_t& size)
{
    const Listing& listing = *level.listing;
    if (probed_plain(listing, position)) return -1;
    read_archives_ahead(listing, position);
    return open_regular_file(listing.fd, listing.host_of(entry), &size);
}
