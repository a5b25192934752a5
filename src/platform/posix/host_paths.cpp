// The program's paths on the host: "\" and "/" both separate parts, and
// the paths given on the command line are anchors taken as spelled.
#include "host_paths.h"

#include <fcntl.h>

#include <algorithm>
#include <vector>

#include "../platform.h"

namespace {

std::vector<std::string> anchors;

}  // namespace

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

void add_anchor(const std::string& path) { anchors.push_back(path); }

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

void anchor_path(const char* path) { add_anchor(path); }
