// Any tree the in-memory platform can describe, with attribute bits and
// failing searches: the walk prints every visible entry exactly once, in
// depth-first order, and ends with status 2 exactly when a folder could
// not be entered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../fake_run.h"

namespace {

// Builds a tree from the input: each byte adds an entry to the current
// folder, enters the last folder added, or climbs back.
void build(const uint8_t* data, size_t size, FakeNode& root)
{
    std::vector<FakeNode*> path = {&root};
    unsigned serial = 0;
    for (size_t i = 0; i < size; i++) {
        uint8_t op = data[i];
        FakeNode& here = *path.back();
        std::string name = (op & 1 ? "D" : "F") + std::to_string(serial++);
        switch (op >> 5) {
        case 0:
        case 1:
            fake::add_file(here, name + ".EXE", "", (unsigned char)(0x20 | (op & 0x07)));
            break;
        case 2:
        case 3:
            fake::add_dir(here, name, (unsigned char)(0x10 | (op & 0x27))).search_fails = (op & 0x08) != 0;
            break;
        case 4:
        case 5:
            if (!here.children.empty() && (here.children.back().attrib & 0x10) && path.size() < 50)
                path.push_back(&here.children.back());
            break;
        default:
            if (path.size() > 1) path.pop_back();
        }
    }
}

bool hidden(const FakeNode& node) { return (node.attrib & 0x0E) != 0; }

// The walk as it must be: entries in stored order after "." and "..".
void expect(const FakeNode& dir, const std::string& path, int level, std::vector<std::string>& lines,
            bool& incomplete)
{
    lines.push_back(path + "\\.");
    lines.push_back(path + "\\..");
    for (const FakeNode& child : dir.children) {
        if (hidden(child)) continue;
        std::string child_path = path + "\\" + child.name;
        if (child.attrib & 0x10) {
            bool fits = level + 1 < 60 && child_path.size() + 4 < 80;
            if (fits && !child.search_fails) {
                expect(child, child_path, level + 1, lines, incomplete);
                continue;
            }
            incomplete = true;
        }
        lines.push_back(child_path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    FakeUpload upload("");
    build(data, size, *upload.root);
    std::vector<std::string> lines;
    bool incomplete = false;
    expect(*upload.root, "R", 1, lines, incomplete);
    int status = upload.run();
    if (status != (incomplete ? 2 : 0)) abort();
    if (scanned() != lines) abort();
    return 0;
}
