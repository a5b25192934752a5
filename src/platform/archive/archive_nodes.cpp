// The tree of one archive's names. Member paths are kept inside the
// archive: drive letters, empty parts, "." and ".." are dropped, and "\"
// separates parts as "/" does. A path named again is shown once: as the
// last member with it leaves it, but a folder that holds members stays one.
#include "archive_nodes.h"

#include <cstring>

#include "archive_host.h"
#include "archive_run.h"
#include "host_text.h"

ArchiveTree::~ArchiveTree()
{
    if (fd >= 0) host_close(fd);
    for (const Node& node : nodes) {
        if (node.inner_fd >= 0) host_close(node.inner_fd);
    }
}

std::string_view name_of(const ArchiveTree& tree, uint32_t node)
{
    const Node& named = tree.nodes[node];
    return {tree.names.data() + named.name_at, named.name_size};
}

namespace {

// Member names are the uploader's: the hash starts from a value of this
// run, so no set of names can be made to collide in every run.
uint64_t hash_start()
{
    uint64_t start = 14695981039346656037ull;
    return start ^ host_random_value();
}

size_t slot_of(const ArchiveTree& tree, uint32_t parent, std::string_view name)
{
    static const uint64_t start = hash_start();
    uint64_t hash = start ^ parent;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return size_t(hash ^ (hash >> 29)) & (tree.slots.size() - 1);
}

void fill_slots(ArchiveTree& tree, size_t size)
{
    tree.slots.assign(size, 0);
    for (uint32_t node = 1; node < tree.nodes.size(); node++) {
        size_t slot = slot_of(tree, tree.nodes[node].parent, name_of(tree, node));
        while (tree.slots[slot] != 0) slot = (slot + 1) & (tree.slots.size() - 1);
        tree.slots[slot] = node + 1;
    }
}

void grow_slots(ArchiveTree& tree) { fill_slots(tree, tree.slots.empty() ? 1024 : tree.slots.size() * 2); }

uint32_t keep_name(ArchiveTree& tree, std::string_view name)
{
    archive_run.name_bytes += (long long)name.size() + 1;
    uint32_t at = uint32_t(tree.names.size());
    tree.names.append(name);
    tree.names.push_back('\0');
    return at;
}



// The parts of a member path kept inside the archive, each given in turn.
template <typename Part>
void each_part(std::string_view path, Part part)
{
    bool letter = path.size() >= 2 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':';
    if (letter) path.remove_prefix(2);
    size_t from = 0;
    while (from < path.size()) {
        size_t end = from;
        while (end < path.size() && !is_separator(path[end])) end++;
        std::string_view name = path.substr(from, end - from);
        from = end + 1;
        if (name.empty() || name == "." || name == "..") continue;
        part(name);
    }
}

}  // namespace

Node new_node(uint32_t name_at, uint32_t name_size, uint32_t parent, uint32_t next_sibling)
{
    return {name_at, name_size, parent, NO_NODE, next_sibling, NO_NODE, NO_NODE, NO_NODE, NO_NODE, -1, Kind::folder, false};
}

// The child of `parent` called `name`, added as a folder if it is new.
uint32_t child_of(ArchiveTree& tree, uint32_t parent, std::string_view name, bool add)
{
    if (tree.slots.empty()) grow_slots(tree);
    size_t slot = slot_of(tree, parent, name);
    for (; tree.slots[slot] != 0; slot = (slot + 1) & (tree.slots.size() - 1)) {
        uint32_t node = tree.slots[slot] - 1;
        if (tree.nodes[node].parent == parent && name_of(tree, node) == name) return node;
    }
    if (!add) return NO_NODE;
    uint32_t node = uint32_t(tree.nodes.size());
    uint32_t name_at = keep_name(tree, name);
    tree.nodes.push_back(new_node(name_at, uint32_t(name.size()), parent, tree.nodes[parent].first_child));
    tree.nodes[parent].first_child = node;
    tree.slots[slot] = node + 1;
    if (tree.nodes.size() * 2 > tree.slots.size()) grow_slots(tree);
    return node;
}

void add_other_name(ArchiveTree& tree, uint32_t* list, std::string_view name)
{
    // Passes over one archive name a member alike, one after the other.
    if (*list != NO_NODE && tree.names.data() + tree.others[*list].name_at == name) return;
    uint32_t at = uint32_t(tree.others.size());
    tree.others.push_back({keep_name(tree, name), *list, {}});
    *list = at;
}

void short_name_alone(std::string_view name, char short_name[SHORT_NAME_SIZE])
{
    std::string alone(name);
    if (start_short_name(alone.c_str(), alone.size(), short_name)) {
        char* dot = strchr(short_name, '.');
        size_t base = size_t(dot - short_name) < 6 ? size_t(dot - short_name) : 6;
        char extension[SHORT_NAME_SIZE];
        strcpy(extension, dot[1] == 0 ? "" : dot);
        memcpy(short_name + base, "~1", 2);
        strcpy(short_name + base + 2, extension);
    }
}

// A name that stands at no entry is reported under the 8.3 name it would
// have alone in its folder.
void add_unshown_name(ArchiveTree& tree, uint32_t folder, std::string_view name)
{
    add_other_name(tree, &tree.nodes[folder].first_unshown, name);
    short_name_alone(name, tree.others.back().short_name);
}

// The last part of a member path, the name an unpacking tool gives the file.
std::string_view last_part(std::string_view path)
{
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1])) cut--;
    return path.substr(cut);
}

// The node of a member path, NO_NODE when the tree has none.
uint32_t node_of_path(ArchiveTree& tree, std::string_view path)
{
    uint32_t at = 0;
    each_part(path, [&](std::string_view name) {
        if (at != NO_NODE) at = child_of(tree, at, name, false);
    });
    return at;
}

uint32_t add_member(ArchiveTree& tree, std::string_view path, Kind kind, uint32_t member)
{
    uint32_t at = 0;
    each_part(path, [&](std::string_view name) {
        // A path inside it needs it as a folder; a file it was is still matched.
        Node& above = tree.nodes[at];
        if (at != 0 && above.kind != Kind::folder) {
            add_other_name(tree, &above.first_other, name_of(tree, at));
            above.kind = Kind::folder;
        }
        at = child_of(tree, at, name, true);
    });
    if (at == 0) return NO_NODE;  // the top folder itself
    Node& node = tree.nodes[at];
    if (node.kind != Kind::folder && kind == Kind::folder) {
        add_other_name(tree, &node.first_other, name_of(tree, at));
    } else if (node.kind == Kind::folder && node.first_child != NO_NODE && kind != Kind::folder) {
        // A folder that holds members stays one.
        add_other_name(tree, &node.first_other, name_of(tree, at));
        return NO_NODE;
    }
    node.kind = kind;
    node.member = member;
    return at;
}
void index_nodes(ArchiveTree& tree)
{
    size_t size = 1024;
    while (tree.nodes.size() * 2 > size) size *= 2;
    fill_slots(tree, size);
}
