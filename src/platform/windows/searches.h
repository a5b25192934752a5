// The searches under way on Windows: one folder listing per level of the walk.
#pragma once

#include <windows.h>

#include <string>

#include "listing.h"

// A folder as a search read it: its listing, its path for the W calls,
// and where the system said it was once opened.
struct HostFolder {
    ListingPtr listing;
    HANDLE handle = INVALID_HANDLE_VALUE;  // held open: the folder stays where it is
    std::wstring host;
    std::wstring opened_at;
    HostFolder() = default;
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;
    HostFolder(HostFolder&& other) noexcept;
    ~HostFolder();
};

// The folder of the search under way in `directory`, or nullptr.
const HostFolder* folder_of_search(const std::string& directory);

// Reads the folder at `host`: `follow` for a path given on the command
// line. False with the failure remembered.
bool read_host_folder(const std::wstring& host, const std::string& key, bool follow, HostFolder& folder);

// Opens the regular file `name` of the folder to read, never through a
// reparse point, and checks on the opened handle that it is a file on a
// disk, where the folder said; INVALID_HANDLE_VALUE with the failure
// remembered.
HANDLE open_regular_file(const HostFolder& folder, const std::string& name);
