// Directory search on Windows: the host's side of the searches under way.
// Host folders are shown the way an MS-DOS program sees a long-name
// volume, by the same short-name rule as the Linux build: ".", "..",
// subfolders, then the other entries, each group by short name. Below the
// scan root each folder is opened by its handle from the one above and
// entered only when the opened handle is a folder, no reparse point, and
// the very file the listing above named: a reparse point is listed, never
// followed.
#include "searches.h"

#include <fcntl.h>
#include <io.h>

#include "../platform.h"
#include "../searches/file_probes.h"
#include "archive_tree.h"
#include "console.h"
#include "last_error.h"
#include "host_paths.h"

namespace {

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

// A host folder's files are looked at ahead of the walk while it is
// searched: `part` named it in `parent`, when there is one.
void probe(const HostFolder& folder, const HostFolder* parent = nullptr, const std::string* part = nullptr)
{
    if (folder.listing->archive_folder >= 0) return;
    const Entry* entry = parent != nullptr ? lookup(*parent->listing, *part) : nullptr;
    const Listing* above = entry != nullptr ? parent->listing.get() : nullptr;
    probe_folder(*folder.listing, &folder, above, above != nullptr ? above->host_of(*entry) : nullptr);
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

}  // namespace

HostFolder::~HostFolder()
{
    // No thread looks at it once the walk has left it.
    if (listing != nullptr && listing->archive_folder < 0) stop_probing(*listing);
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

// Every level of the searches is a HostFolder.
const HostFolder* folder_of_search(const std::string& directory)
{
    return static_cast<const HostFolder*>(level_of_search(directory));
}

HANDLE open_listed_quietly(HANDLE folder, const std::string& name, const FileIdentity* listed, DWORD& error)
{
    HANDLE file = open_below_quietly(folder, name, false, error);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION info;
    bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                   !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                   listed != nullptr && info.dwVolumeSerialNumber == listed->volume &&
                   (uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow) == listed->file;
    if (!regular) {
        CloseHandle(file);
        error = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

HANDLE open_regular_file(const HostFolder& folder, const std::string& name)
{
    auto listed = folder.files.find(name);
    FileIdentity identity;
    identity.volume = folder.identity.volume;
    if (listed != folder.files.end()) identity.file = listed->second;
    DWORD error = 0;
    HANDLE file =
        open_listed_quietly(folder.handle, name, listed != folder.files.end() ? &identity : nullptr, error);
    if (file == INVALID_HANDLE_VALUE) fail_with(error, 0);
    return file;
}

SearchLevelPtr read_search_root(const std::string& folder)
{
    std::string root = folder.substr(0, anchor_length(folder));
    std::wstring host = host_form(root);
    DWORD attributes = host.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(host.c_str());
    std::unique_ptr<HostFolder> level(new HostFolder);
    // A scan root that is a file is an archive, read in place.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        level->listing = archive_top_listing(utf8_of(host.data(), host.size()), root);
        if (level->listing == nullptr) return nullptr;
        return level;
    }
    if (!read_host_folder(host, root, true, *level)) return nullptr;
    probe(*level);
    return level;
}

SearchLevelPtr read_search_child(const SearchLevel& parent, const std::string& part, const std::string& key)
{
    std::unique_ptr<HostFolder> child(new HostFolder);
    const HostFolder& above = static_cast<const HostFolder&>(parent);
    if (!read_child(above, part, key, *child)) return nullptr;
    probe(*child, &above, &part);
    return child;
}

// No thread looks at a folder once the program ends.
void searches_ended() { end_probes(); }

// A drive's top folder keeps its separator.
bool keeps_its_separator(const std::string& folder) { return folder.empty() || folder.back() == ':'; }

void append_host_part(std::string& path, const char* part)
{
    if (!path.empty() && !is_separator(path.back())) path += '\\';
    path += part;
}

// A break at the keyboard ends every search: the walk stops at once.
bool searches_stopped() { return broken_at_keyboard(); }

int open_listed_file(const SearchLevel& level, const Entry& entry, uint32_t position, int64_t& size)
{
    const HostFolder& folder = static_cast<const HostFolder&>(level);
    if (probed_plain(*folder.listing, position)) return -1;
    HANDLE file = open_regular_file(folder, folder.listing->host_of(entry));
    if (file == INVALID_HANDLE_VALUE) return -1;  // a reparse point, a device: listed, never read
    LARGE_INTEGER bytes;
    int fd = GetFileSizeEx(file, &bytes) ? _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY) : -1;
    if (fd < 0) {
        CloseHandle(file);
        return -1;
    }
    size = bytes.QuadPart;
    return fd;
}

// Windows keeps large pages for processes holding a privilege a scanner
// should not ask for.
void ask_for_large_pages(void*, size_t) {}
