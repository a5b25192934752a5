// Rules of the program's paths and lines that both host back ends hold.
#pragma once

#include <string>

#include "../platform.h"

inline bool is_separator(char c) { return is_path_separator(c) != 0; }

// Whether `path` is `key` or lies below it.
inline bool is_within(const std::string& path, const std::string& key)
{
    if (path.compare(0, key.size(), key) != 0) return false;
    if (path.size() == key.size()) return true;
    return is_separator(path[key.size()]) || (!key.empty() && is_separator(key.back()));
}

// The length of the longest of `anchors` (each with its `path`) that `path`
// lies in, or the whole path.
template <typename Anchors>
size_t longest_anchor(const Anchors& anchors, const std::string& path)
{
    size_t best = std::string::npos;
    for (const auto& anchor : anchors) {
        if (is_within(path, anchor.path) && (best == std::string::npos || anchor.path.size() > best))
            best = anchor.path.size();
    }
    return best == std::string::npos ? path.size() : best;
}

// `text` as the lines on standard error hold it: a byte outside printable
// ASCII is "?", as a name from the upload can hold any.
inline std::string printable(std::string text)
{
    for (char& c : text) {
        if (c < 0x20 || c > 0x7E) c = '?';
    }
    return text;
}
