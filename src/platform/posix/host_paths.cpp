// The program's paths on the host: "\" and "/" both separate parts, and
// the paths given on the command line are anchors taken as spelled.
#include "host_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <vector>

#include "../platform.h"

namespace {

// An anchor opens its folder when it is declared.
struct Anchor {
    std::string path;
    int folder;  // -1 when the path named no folder
    Anchor(const char* given) : path(given), folder(open_host_directory(given)) {}
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;
    Anchor(Anchor&& other) noexcept : path(std::move(other.path)), folder(other.folder) { other.folder = -1; }
    ~Anchor()
    {
        if (folder >= 0) close(folder);
    }
};

std::vector<Anchor> anchors;

}  // namespace

std::string host_form(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

size_t anchor_length(const std::string& path) { return longest_anchor(anchors, path); }

int anchor_folder(const std::string& path)
{
    for (const Anchor& anchor : anchors) {
        if (anchor.path == path) return anchor.folder;
    }
    return -1;
}

int open_host_directory(const std::string& path)
{
    std::string host = host_form(path);
    if (host.empty()) {
        errno = ENOENT;
        return -1;
    }
    return open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void anchor_path(const char* path) { anchors.emplace_back(path); }
