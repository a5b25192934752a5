// An ISO 9660 image's own directories, read as other tools read them:
// every name a file has there (its ISO 9660 name, the Joliet name and the
// Rock Ridge name, also one held in a continuation area), and how many
// files they hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct IsoDirectories {
    uint32_t files = 0;  // file records of the primary directories, a multi-extent file once
    std::string damage;  // why the directories can't be read whole, or empty
};

// Reads the image open as `fd`, `size` bytes long, and gives each file
// and folder once with the paths of all its names (parts separated by
// "/"), `folder` for a folder. At most `name_limit` names are kept.
IsoDirectories read_iso_directories(int fd, int64_t size, size_t name_limit,
                                    const std::function<void(const std::vector<std::string>& paths, bool folder)>& each);
