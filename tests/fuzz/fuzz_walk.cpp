// Any tree the in-memory platform can describe, with attribute bits,
// failing searches and description files that are pipes, devices or links:
// the walk prints every visible entry exactly once, in depth-first order,
// ends with status 2 exactly when a folder could not be entered, and copies
// each description from the first one met, only when that is a regular file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../fake_run.h"
#include "ascii.h"

namespace {

const char* const DESCRIPTIONS[] = {"FILE_ID.DIZ", "DESC.SDI"};

bool same_name(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (ascii_upper((unsigned char)a[i]) != ascii_upper((unsigned char)b[i])) return false;
    }
    return true;
}

bool holds(const FakeNode& dir, const std::string& name)
{
    for (const FakeNode& child : dir.children) {
        if (same_name(child.name, name)) return true;
    }
    return false;
}

// A description file in the folder, once per folder: regular or not,
// hidden or not, in capitals or not.
void add_description(FakeNode& here, uint8_t op, unsigned serial)
{
    std::string name = DESCRIPTIONS[op & 1];
    if (op & 2) {
        for (char& c : name) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (holds(here, name)) return;
    FakeNode& file = fake::add_file(here, name, "about " + std::to_string(serial) + "\n",
                                    (unsigned char)(op & 8 ? 0x22 : 0x20));
    file.special = (op & 4) != 0;
}

// Builds a tree from the input: each byte adds an entry to the current
// folder, enters the last folder added, climbs back or adds a description.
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
            if (op >= 0xF0) add_description(here, op, serial);
            else if (path.size() > 1) path.pop_back();
        }
    }
}

bool hidden(const FakeNode& node) { return (node.attrib & 0x0E) != 0; }

struct Expected {
    std::vector<std::string> lines;
    std::vector<const FakeNode*> met;  // the entries a description may come from, in order
    bool incomplete = false;
};

// The walk as it must be: entries in stored order after "." and "..".
void expect(const FakeNode& dir, const std::string& path, int level, Expected& walk)
{
    walk.lines.push_back(path + "\\.");
    walk.lines.push_back(path + "\\..");
    for (const FakeNode& child : dir.children) {
        if (hidden(child)) continue;
        std::string child_path = path + "\\" + child.name;
        if (child.attrib & 0x10) {
            bool fits = level + 1 < 60 && child_path.size() + 4 < 80;
            if (fits && !child.search_fails) {
                expect(child, child_path, level + 1, walk);
                continue;
            }
            walk.incomplete = true;
        }
        walk.lines.push_back(child_path);
        walk.met.push_back(&child);
    }
}

// The copy of `name`: the text of the first entry of that name, the scan
// root's own first, when it is a regular file; none otherwise.
std::string expected_copy(const FakeNode& root, const Expected& walk, const std::string& name)
{
    std::vector<const FakeNode*> met;
    for (const FakeNode& child : root.children) {
        if (!hidden(child)) met.push_back(&child);
    }
    met.insert(met.end(), walk.met.begin(), walk.met.end());
    for (const FakeNode* entry : met) {
        if (!same_name(entry->name, name)) continue;
        if (entry->special || (entry->attrib & 0x10)) return "<missing>";
        std::string text = entry->data;
        return text.substr(0, text.size() - 1) + "\r\n";
    }
    return "<missing>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    FakeUpload upload("");
    build(data, size, *upload.root);
    Expected walk;
    expect(*upload.root, "R", 1, walk);
    int status = upload.run();
    if (status != (walk.incomplete ? 2 : 0)) abort();
    if (scanned() != walk.lines) abort();
    for (const char* name : DESCRIPTIONS) {
        if (file_text(std::string("W\\") + name) != expected_copy(*upload.root, walk, name)) abort();
    }
    return 0;
}
