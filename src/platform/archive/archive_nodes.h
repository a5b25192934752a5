// The tree of one archive's names, as a flat store of nodes: what the
// listing of each folder is made from, on either side of the wall
// between the scanner and the process that reads the archive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shortname.h"

constexpr uint32_t NO_NODE = 0xFFFFFFFF;
// A node's inner archive, kept without a descriptor: it is unpacked from
// its archive again when the walk enters it.
constexpr int INNER_UNPACKED_ON_ENTRY = -2;

enum class Kind : unsigned char {
    folder,
    file,
    never_read,  // a link, a hard link, a device, a pipe or a socket
};

// One name of the tree; a few dozen bytes beside the name's own.
struct Node {
    uint32_t name_at;  // in ArchiveTree::names
    uint32_t name_size;
    uint32_t parent;
    uint32_t first_child;     // the child added last; each child's next_sibling was added before it
    uint32_t next_sibling;
    uint32_t member;          // number of the last header that named it
    uint32_t first_other;     // other names standing at its place, in ArchiveTree::others
    uint32_t first_unshown;   // names in this folder that have no entry
    uint32_t inner_failure;   // why the archive it is can't be read, in ArchiveTree::reasons
    int inner_fd;             // the archive it is, unpacked, or -1, or INNER_UNPACKED_ON_ENTRY
    Kind kind;
    bool hidden;  // a volume label: MS-DOS shows no such file
};

struct OtherName {
    uint32_t name_at;
    uint32_t next;  // added before it
    char short_name[SHORT_NAME_SIZE];  // for a name that stands at no entry
};

struct ArchiveTree {
    int fd = -1;
    int64_t size = 0;
    int depth = 0;  // 0 for the upload, 1 for an archive in it...
    std::string key;
    std::string names;            // each ends in a zero byte
    std::vector<Node> nodes;      // nodes[0] is the top folder
    std::vector<uint32_t> slots;  // hash of (parent, name): node + 1, 0 for free
    std::vector<OtherName> others;
    std::vector<std::string> reasons;
    std::vector<uint32_t> member_nodes;  // the node each member header named, or NO_NODE
    uint32_t members = 0;
    uint32_t inner_held = 0;  // nodes whose inner_fd is a descriptor
    // Reading a member's data can leave libarchive unable to go on where
    // skipping it would not (a 7z whose next block is encrypted): the
    // archive is then listed again without reading any.
    bool reads_no_data = false;
    bool data_read_spoiled = false;
    ArchiveTree() = default;
    ArchiveTree(const ArchiveTree&) = delete;
    ArchiveTree& operator=(const ArchiveTree&) = delete;
    ~ArchiveTree();
};

using TreePtr = std::shared_ptr<ArchiveTree>;

Node new_node(uint32_t name_at, uint32_t name_size, uint32_t parent, uint32_t next_sibling);
std::string_view name_of(const ArchiveTree& tree, uint32_t node);
// The child of `parent` called `name`, added as a folder if it is new and `add` is set.
uint32_t child_of(ArchiveTree& tree, uint32_t parent, std::string_view name, bool add);
// Makes the lookup of a tree whose nodes came whole from elsewhere.
void index_nodes(ArchiveTree& tree);
void add_other_name(ArchiveTree& tree, uint32_t* list, std::string_view name);
// The 8.3 name `name` would have alone in a folder.
void short_name_alone(std::string_view name, char short_name[SHORT_NAME_SIZE]);
// A name that stands at no entry is reported under the 8.3 name it would
// have alone in its folder.
void add_unshown_name(ArchiveTree& tree, uint32_t folder, std::string_view name);
// The last part of a member path, the name an unpacking tool gives the file.
std::string_view last_part(std::string_view path);
// The node of a member path, NO_NODE when the tree has none.
uint32_t node_of_path(ArchiveTree& tree, std::string_view path);
// The node a member's path names, added with the folders above it;
// NO_NODE for the top folder itself and a folder that stays one.
uint32_t add_member(ArchiveTree& tree, std::string_view path, Kind kind, uint32_t member);
