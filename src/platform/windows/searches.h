// The searches under way on Windows: one folder listing per level of the walk.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "listing.h"
#include "../searches/search_stack.h"

// Which file on which volume: what a name of a listing stood for.
struct FileIdentity {
    uint32_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && file == other.file; }
};

// Which file an open handle is; false when the system does not say.
bool identity_of(HANDLE handle, FileIdentity& identity);

// A folder as a search read it: its listing, its path for the W calls,
// and the file each of its names stood for when it was read. A level of
// an archive has its listing only.
struct HostFolder : SearchLevel {
    HANDLE handle = INVALID_HANDLE_VALUE;  // held open: the folder stays where it is
    std::wstring host;
    FileIdentity identity;
    std::unordered_map<std::string, uint64_t> files;  // by host name
    HostFolder() = default;
    ~HostFolder() override;
};

// The folder of the search under way in `directory`, or nullptr.
const HostFolder* folder_of_search(const std::string& directory);

// Lists the folder open as `folder.handle`.
bool list_folder(HostFolder& folder, const std::string& key);
// Reads the folder at `host`: `follow` for a path given on the command
// line. False with the failure remembered.
bool read_host_folder(const std::wstring& host, const std::string& key, bool follow, HostFolder& folder);

// Opens the regular file `name` of the folder to read, never through a
// reparse point, and checks on the opened handle that it is a file on a
// disk, the file the folder's listing named; INVALID_HANDLE_VALUE with the failure
// remembered.
HANDLE open_regular_file(const HostFolder& folder, const std::string& name);
// The same below the folder open as `folder`, where the file `listed` is
// expected (nullptr: none was listed); safe on any thread, the failure, a
// Win32 error, going to `error` alone.
HANDLE open_listed_quietly(HANDLE folder, const std::string& name, const FileIdentity* listed, DWORD& error);
