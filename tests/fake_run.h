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
        size_t end = fake::console.find_first_of(" \r\n", at);
        lines.push_back(fake::console.substr(at, end - at));
    }
    return lines;
}

// The lines on standard error that are not finds.
inline std::string errors_but_finds()
{
    std::string told;
    for (size_t at = 0, end; at < fake::errors.size(); at = end + 1) {
        end = fake::errors.find('\n', at);
        std::string line = fake::errors.substr(at, end - at + 1);
        if (line.find(": listed as ") == std::string::npos) told += line;
    }
    return told;
}

inline std::string file_text(const std::string& path)
{
    FakeNode* node = fake::find(path);
    return node == nullptr ? "<missing>" : node->data;
}
