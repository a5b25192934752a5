// Helpers for running the whole scanner on the in-memory platform.
#pragma once

#include <string>
#include <vector>

#include "fake/fake_platform.h"

// A drive with a scan root R, a work folder W and a list LIST.TXT.
struct FakeUpload {
    FakeNode* root;
    FakeNode* work;
    explicit FakeUpload(const std::string& list)
    {
        fake::reset();
        fake::add_file(fake::drive(), "LIST.TXT", list);
        fake::add_dir(fake::drive(), "W");
        fake::add_dir(fake::drive(), "R");
        root = fake::find("R");
        work = fake::find("W");
    }
    int run() { return fake::run({"R", "LIST.TXT", "W"}); }
};

// The entries named by the "Scanning" lines, in order.
inline std::vector<std::string> scanned()
{
    std::vector<std::string> lines;
    const std::string mark = "Scanning : ";
    for (size_t at = fake::console.find(mark); at != std::string::npos; at = fake::console.find(mark, at)) {
        at += mark.size();
        size_t end = fake::console.find(' ', at);
        lines.push_back(fake::console.substr(at, end - at));
    }
    return lines;
}

inline std::string file_text(const std::string& path)
{
    FakeNode* node = fake::find(path);
    return node == nullptr ? "<missing>" : node->data;
}
