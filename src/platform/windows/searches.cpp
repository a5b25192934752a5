// Directory search on Windows. Host folders are shown the way an MS-DOS
// program sees a long-name volume, by the same short-name rule as the
// Linux build: ".", "..", subfolders, then the other entries, each group
// by short name. Below the scan root each folder is opened by its handle
// from the one above and entered only when the opened handle is a folder,
// no reparse point, and the very file the listing above named: a reparse
// point is listed, never followed.
#include "searches.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../platform.h"
#include "archive_tree.h"
#include "console.h"
#include "failure.h"
#include "host_paths.h"

namespace {

// The folders now open, as a stack: the scan root at the bottom, each next one a child of the one
// before. A record refers to its folder by the index here, its level.
std::vector<HostFolder> searches;

// Handed to arrange_listing as the source of entries. Besides feeding the sink it fills the
// folder's `files`, which is_listed_file needs later.
class AddEntries {
public:
    explicit AddEntries(HostFolder& folder) : folder_(folder) {}

    // All entries, read from the open handle.
    bool operator()(EntrySink& sink) const
    {
        // Aligned to 8 because the entries read out of it hold 64-bit fields. It is one buffer for
        // all listings, so nothing may keep a pointer into it.
        alignas(8) static unsigned char buffer[65536];
        // The restart kind makes the first call begin at the first entry; the plain kind set after
        // it carries on from there. Repeating the restart would read the same entries for ever.
        FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
        for (;;) {
            if (!GetFileInformationByHandleEx(folder_.handle, kind, buffer, sizeof buffer)) {
                // Running out of entries is the normal end. Any other error fails the whole
                // listing, so a folder read in part is not taken for a complete one.
                if (GetLastError() == ERROR_NO_MORE_FILES) return true;
                return fail_with_last(false);
            }
            kind = FileIdBothDirectoryInfo;
            for (size_t at = 0;;) {
                const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
                if (!add(sink, *entry)) return fail_with(ERROR_NOT_ENOUGH_MEMORY, false);
                if (entry->NextEntryOffset == 0) break;
                // Entries differ in size: each gives the distance to the next from its own start,
                // and 0 marks the last in the buffer.
                at += entry->NextEntryOffset;
            }
        }
    }

private:
    bool add(EntrySink& sink, const FILE_ID_BOTH_DIR_INFO& entry) const
    {
        // The length is in bytes and the name has no closing null, so the count of characters must
        // be passed along.
        std::string name = utf8_of(entry.FileName, entry.FileNameLength / sizeof(wchar_t));
        if (name == "." || name == "..") return true;
        // Kept under the host's full name, not the short one, since the folder or file is later
        // opened by that name.
        folder_.files[name] = uint64_t(entry.FileId.QuadPart);
        // Reparse points, whatever they lead to, are ordinary entries.
        bool folder = (entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                      !(entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        return sink.add(name.c_str(), folder ? ATTRIB_DIRECTORY : ATTRIB_ARCHIVE);
    }
    HostFolder& folder_;
};

// Whether the handle is the file that `name` stood for in the folder's
// listing: on the same volume, with the same file number.
bool is_listed_file(const HostFolder& folder, const std::string& name, HANDLE handle)
{
    // A file number is unique only within its volume, so both must agree. A name absent from the
    // listing, or a handle whose identity can't be read, counts as not listed.
    auto listed = folder.files.find(name);
    FileIdentity opened;
    return listed != folder.files.end() && identity_of(handle, opened) && opened.volume == folder.identity.volume &&
           opened.file == listed->second;
}

void fill(struct search_record* record, unsigned level, unsigned position)
{
    fill_search_record(record, *searches[level].listing, level, position);
}

// A record may outlive its folder: the level can have been popped, or taken by another listing
// since. The level is checked before it is used as an index, and the serial tells a new listing
// from the old one.
bool state_of(const struct search_record* record, SearchState& state)
{
    memcpy(&state, record->search_state, sizeof state);
    return state.level < searches.size() && searches[state.level].listing->serial == state.serial;
}

// A break at the keyboard ends every search: the walk stops at once.
int advance(struct search_record* record, int count)
{
    SearchState state;
    if (!state_of(record, state) || broken_at_keyboard()) return SEARCH_NONE;
    size_t size = searches[state.level].listing->shown;
    // Held at the end of the listing: from position 3 of 6, a count of 5 gives 6, not 8. The state
    // is stored before the end is reported, so a later call starts from the end and finds nothing
    // again.
    size_t position = std::min<size_t>(size_t(state.position) + size_t(count), size);
    state.position = unsigned(position);
    memcpy(record->search_state, &state, sizeof state);
    if (position >= size) return SEARCH_NONE;
    fill(record, state.level, state.position);
    return SEARCH_FOUND;
}

// Tries three sources in turn: a folder inside an archive, a listing the archive side has kept for
// this entry, and last a host folder opened from the parent's handle. On failure the caller's
// `child` still owns any handle opened and closes it when destroyed.
bool read_child(const HostFolder& parent, const std::string& part, const std::string& key, HostFolder& child)
{
    if (parent.listing->archive_folder >= 0) {
        child.listing = archive_child_listing(*parent.listing, part, key);
        return child.listing != nullptr;
    }
    const Entry* entry = lookup(*parent.listing, part);
    bool kept;
    child.listing = archive_kept_listing(*parent.listing, entry, key, kept);
    // When `kept` is set the answer is final, and a null listing is a failure. It is asked before
    // the attribute test below, which would turn away an entry listed as a file.
    if (kept) return child.listing != nullptr;
    // A reparse point was listed with ATTRIB_ARCHIVE, so a link to a folder is already refused
    // here, before it is opened.
    if (entry == nullptr || entry->attrib != ATTRIB_DIRECTORY) return fail_with(ERROR_PATH_NOT_FOUND, false);
    const char* name = parent.listing->host_of(*entry);
    child.host = host_child(parent.host, name);
    child.handle = open_below(parent.handle, name, true);
    if (child.handle == INVALID_HANDLE_VALUE || !is_folder_handle(child.handle, false)) return false;
    // Not the folder that was listed: it was swapped since.
    if (!is_listed_file(parent, name, child.handle)) return fail_with(ERROR_PATH_NOT_FOUND, false);
    return list_folder(child, key);
}

// The folder of a pattern "DIR\*.*", or false for any other pattern.
bool folder_of(const std::string& pattern, std::string& folder)
{
    // "C:\src\*.*" gives "C:\src". "C:\*.*" first gives "C:", which would mean the drive's current
    // folder, and so becomes "C:\". A bare "*.*" is too short and is refused.
    size_t size = pattern.size();
    if (size < 4 || pattern.compare(size - 3, 3, "*.*") != 0 || !is_separator(pattern[size - 4])) return false;
    folder = pattern.substr(0, size - 4);
    // A drive's top folder keeps its separator.
    if (folder.empty() || folder.back() == ':') folder = pattern.substr(0, size - 3);
    return true;
}

bool read_root(const std::string& root)
{
    std::wstring host = host_form(root);
    // When the attributes can't be read the root is not taken for an archive: read_host_folder
    // below tries to open it, and its failure is the one remembered.
    DWORD attributes = host.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(host.c_str());
    HostFolder folder;
    // A scan root that is a file is an archive, read in place.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        folder.listing = archive_top_listing(utf8_of(host.data(), host.size()), root);
        if (folder.listing == nullptr) return false;
        searches.push_back(std::move(folder));
        return true;
    }
    // The root is the one folder opened with `follow`, since it comes from the command line;
    // read_child opens those below without it.
    if (!read_host_folder(host, root, true, folder)) return false;
    searches.push_back(std::move(folder));
    return true;
}

}  // namespace

HostFolder::HostFolder(HostFolder&& other) noexcept
    : listing(std::move(other.listing)), handle(other.handle), host(std::move(other.host)),
      identity(other.identity), files(std::move(other.files))
{
    // Folders are moved into `searches`, and moved again when it grows. The emptied one must not
    // close the handle in its destructor.
    other.handle = INVALID_HANDLE_VALUE;
}

HostFolder::~HostFolder()
{
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

bool list_folder(HostFolder& folder, const std::string& key)
{
    // The identity is taken before the listing because its volume is half of what is_listed_file
    // compares for every child.
    if (!identity_of(folder.handle, folder.identity)) return fail_with_last(false);
    folder.listing = arrange_listing(-1, key, AddEntries(folder));
    return folder.listing != nullptr;
}

bool read_host_folder(const std::wstring& host, const std::string& key, bool follow, HostFolder& folder)
{
    folder.host = host;
    folder.handle = open_host_folder(host, follow);
    return folder.handle != INVALID_HANDLE_VALUE && list_folder(folder, key);
}

bool identity_of(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    // The two halves make one 64-bit number, comparable with the FileId of a directory entry.
    identity.file = uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

// Looks from the deepest folder upwards. The pointer is into `searches` and holds only until
// search_first next pushes or pops a folder.
const HostFolder* folder_of_search(const std::string& directory)
{
    for (auto it = searches.rbegin(); it != searches.rend(); ++it) {
        if (it->listing->key == directory) return &*it;
    }
    return nullptr;
}

HANDLE open_regular_file(const HostFolder& folder, const std::string& name)
{
    HANDLE file = open_below(folder.handle, name, false);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION info;
    // The type is asked first, so a pipe or a character device is turned away. The listing is
    // checked last, on the handle that will be read, so a file swapped in after the listing is
    // refused.
    bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                   !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                   is_listed_file(folder, name, file);
    if (!regular) {
        CloseHandle(file);
        fail_with(ERROR_INVALID_PARAMETER, 0);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Pops the folders that `dir` does not lie in, reads the root if none is left, then opens the
// missing folders down to `dir`. A walk that goes from folder to subfolder thus reads one new
// folder at a time, and returning to a parent reads nothing again.
int search_first(const char* pattern, struct search_record* record, int)
{
    if (broken_at_keyboard()) return SEARCH_NONE;
    std::string dir;
    if (!folder_of(pattern, dir)) return fail_with(ERROR_INVALID_PARAMETER, SEARCH_FAILED);
    while (!searches.empty() && !is_within(dir, searches.back().listing->key)) searches.pop_back();
    if (searches.empty() && !read_root(dir.substr(0, anchor_length(dir)))) return SEARCH_FAILED;
    // Descend from the deepest folder already read, one part at a time.
    size_t at = searches.back().listing->key.size();
    // Each child's key is `dir` up to the end of its part: from "C:\src", the folder
    // "C:\src\lib\inc" adds "C:\src\lib" and then itself. Folders pushed before a failure stay for
    // the next search.
    while (at < dir.size()) {
        while (at < dir.size() && is_separator(dir[at])) at++;
        size_t end = at;
        while (end < dir.size() && !is_separator(dir[end])) end++;
        if (end == at) break;
        HostFolder child;
        if (!read_child(searches.back(), dir.substr(at, end - at), dir.substr(0, end), child)) return SEARCH_FAILED;
        searches.push_back(std::move(child));
        at = end;
    }
    fill(record, unsigned(searches.size() - 1), 0);
    return SEARCH_FOUND;
}

int search_next(struct search_record* record) { return advance(record, 1); }

// A count of nothing leaves the record where it is and reports it as found, without looking at its
// state.
int search_skip(struct search_record* record, int count) { return count <= 0 ? SEARCH_FOUND : advance(record, count); }

const char* search_host_name(const struct search_record* record)
{
    SearchState state;
    if (!state_of(record, state)) return record->search_name;
    const Listing& listing = *searches[state.level].listing;
    if (state.position >= listing.shown) return record->search_name;
    return listing.host_of(listing.shown_at(state.position));
}

// Answers 1 only for an entry that the archive side takes as an archive. A stale record, a folder,
// or a file that can't be opened gives 0, so the entry simply stays a file.
int search_opens_as_folder(const struct search_record* record)
{
    SearchState state;
    if (!state_of(record, state)) return 0;
    const HostFolder& folder = searches[state.level];
    if (state.position >= folder.listing->shown) return 0;
    const Entry& entry = folder.listing->shown_at(state.position);
    if (entry.attrib & ATTRIB_DIRECTORY) return 0;
    if (folder.listing->archive_folder >= 0) return archive_entry_is_archive(*folder.listing, entry) ? 1 : 0;
    if (archive_bound_reached()) return 0;
    // The file kept from an earlier entry is let go before the next one is opened.
    archive_forget_host_file();
    HANDLE file = open_regular_file(folder, folder.listing->host_of(entry));
    if (file == INVALID_HANDLE_VALUE) return 0;  // a reparse point, a device: listed, never read
    LARGE_INTEGER size;
    // On success the descriptor owns the handle, and closing both would close it twice. So
    // CloseHandle is called only when no descriptor was made.
    int fd = GetFileSizeEx(file, &size) ? _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY) : -1;
    if (fd < 0) {
        CloseHandle(file);
        return 0;
    }
    return archive_keep_host_file(*folder.listing, entry, fd, size.QuadPart) ? 1 : 0;
}

const char* search_other_name(const struct search_record* record, int index, const char** report_as)
{
    SearchState state;
    if (!state_of(record, state)) return nullptr;
    const Listing& listing = *searches[state.level].listing;
    if (state.position >= listing.shown) return nullptr;
    return archive_other_name(listing, listing.shown_at(state.position), index, report_as);
}

const char* search_host_path(const struct search_record* record, const char* name)
{
    SearchState state;
    if (!state_of(record, state)) return nullptr;
    // Static, because the caller gets a pointer into it: the text holds until the next call.
    static std::string path;
    path = searches[0].listing->key;
    auto add = [](const char* part) {
        if (!path.empty() && !is_separator(path.back())) path += '\\';
        path += part;
    };
    std::vector<const Listing*> levels;
    // The listings from the root down to the record's level go together to host_spelled_parts,
    // whose parts are then added to the root's key. Deeper levels still on the stack are left out.
    for (size_t level = 0; level <= state.level; level++) levels.push_back(searches[level].listing.get());
    for (const std::string& part : host_spelled_parts(levels)) add(part.c_str());
    // "." stands for the folder itself, so the path ends at the folder and no name is added.
    if (strcmp(name, ".") != 0) add(name);
    path = printable(path);
    return path.c_str();
}

const char* tree_read_failure(const char** path) { return archive_next_damage(path); }

const char* tree_read_warning(const char** path) { return archive_next_warning(path); }

// Windows keeps large pages for processes holding a privilege a scanner
// should not ask for.
void ask_for_large_pages(void*, size_t) {}
