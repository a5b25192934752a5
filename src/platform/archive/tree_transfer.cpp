// An archive's tree and the run's counts as they cross the wall.
#include "tree_transfer.h"

#include <cstring>

#include "archive_tree.h"
#include "host_text.h"

// Writes six values, four i64 and then two u32, in the order that both take_run_counts and
// set_run_counts read them; a change here has to be made in both. The stop reason crosses as a
// number from bound_number, since a pointer means nothing in another process.
void put_run_counts(WireWriter& out, const ArchiveRun& run)
{
    out.i64(run.members);
    out.i64(run.inner_bytes);
    out.i64(run.decompressed);
    out.i64(run.name_bytes);
    out.u32(run.bound_reached ? 1 : 0);
    out.u32(uint32_t(bound_number(run.stopped_by)));
}

// Takes counts that carry on from those `run` holds. Everything is read and checked before the
// first assignment, so a false return leaves `run` as it was.
bool take_run_counts(WireReader& in, ArchiveRun& run)
{
    int64_t members = in.i64(), inner_bytes = in.i64(), decompressed = in.i64(), name_bytes = in.i64();
    uint32_t bound_reached = in.u32(), stopped_by = in.u32();
    // A count only grows, and never far past its bound: each is checked
    // against it before more is read.
    bool sound = in.ok && members >= run.members && inner_bytes >= run.inner_bytes && decompressed >= run.decompressed &&
                 name_bytes >= run.name_bytes && members <= 2 * ARCHIVE_MEMBERS_LIMIT &&
                 inner_bytes <= INNER_ARCHIVE_BYTES_LIMIT && name_bytes <= 2 * MEMBER_NAME_BYTES_LIMIT &&
                 bound_reached <= 1 && (stopped_by == 0 || bound_of_number(int(stopped_by)) != nullptr);
    if (!sound) return false;
    run.members = members;
    run.inner_bytes = inner_bytes;
    run.decompressed = decompressed;
    run.name_bytes = name_bytes;
    // Once reached, a bound stays reached: a 0 from the other side can't take it back, and below
    // the first stop reason is kept over a later one.
    run.bound_reached = run.bound_reached || bound_reached == 1;
    if (run.stopped_by == nullptr) run.stopped_by = bound_of_number(int(stopped_by));
    return true;
}

// Unlike take_run_counts, this replaces what `run` holds: counts may fall, and the bound's flag
// and the stop reason may be cleared. Only the flag's range and the reason's number are checked.
bool set_run_counts(WireReader& in, ArchiveRun& run)
{
    int64_t members = in.i64(), inner_bytes = in.i64(), decompressed = in.i64(), name_bytes = in.i64();
    uint32_t bound_reached = in.u32(), stopped_by = in.u32();
    if (!in.ok || bound_reached > 1 || (stopped_by != 0 && bound_of_number(int(stopped_by)) == nullptr)) return false;
    run.members = members;
    run.inner_bytes = inner_bytes;
    run.decompressed = decompressed;
    run.name_bytes = name_bytes;
    run.bound_reached = bound_reached == 1;
    run.stopped_by = bound_of_number(int(stopped_by));
    return true;
}

namespace {

// Sends the pairs from index `from` on, after their count: 5 pairs with `from` 3 send the count 2
// and pairs 3 and 4. A `from` past the end sends 0, where the plain subtraction would wrap. Texts
// are cut to the limit that take_pairs reads them with.
void put_pairs(WireWriter& out, const std::vector<std::pair<std::string, std::string>>& pairs, size_t from)
{
    out.u32(uint32_t(pairs.size() > from ? pairs.size() - from : 0));
    for (size_t i = from; i < pairs.size(); i++) {
        out.text(pairs[i].first.substr(0, TOLD_TEXT_LIMIT));
        out.text(pairs[i].second.substr(0, TOLD_TEXT_LIMIT));
    }
}

// A call adds a few reasons at most: one per member, bounded by the members.
constexpr uint32_t TOLD_PAIRS_LIMIT = 2 * ARCHIVE_MEMBERS_LIMIT;

// Adds to the pairs already there. Pairs taken before a failed read stay in the list, so false
// doesn't mean that nothing changed.
bool take_pairs(WireReader& in, std::vector<std::pair<std::string, std::string>>& pairs)
{
    uint32_t count = in.u32();
    if (!in.ok || count > TOLD_PAIRS_LIMIT) return false;
    for (uint32_t i = 0; i < count && in.ok; i++) {
        std::string path = printable(in.text(TOLD_TEXT_LIMIT));
        std::string why = printable(in.text(TOLD_TEXT_LIMIT));
        if (in.ok) tell_once(pairs, {path, why});
    }
    return in.ok;
}

}  // namespace

// The two indexes say where the unsent damages and warnings begin, so that a reply repeats none
// that crossed before. The two failure texts are sent whole up to the limit, empty or not.
void put_run_reports(WireWriter& out, const ArchiveRun& run, size_t damages_from, size_t warnings_from)
{
    out.text(run.failure.substr(0, TOLD_TEXT_LIMIT));
    out.text(run.member_failure.substr(0, TOLD_TEXT_LIMIT));
    put_pairs(out, run.damages, damages_from);
    put_pairs(out, run.warnings, warnings_from);
}

// The failure texts replace those in `run`, while damages and warnings are added to its lists.
// Each text goes through printable on this side, whatever the sender did with it.
bool take_run_reports(WireReader& in, ArchiveRun& run)
{
    std::string failure = in.text(TOLD_TEXT_LIMIT);
    std::string member_failure = in.text(TOLD_TEXT_LIMIT);
    if (!in.ok) return false;
    run.failure = printable(failure);
    run.member_failure = printable(member_failure);
    return take_pairs(in, run.damages) && take_pairs(in, run.warnings);
}

namespace {

// A node as it crosses: every field a plain number.
struct NodeOnWire {
    // Nine 32-bit numbers and four bytes make 40 bytes with no padding; `unused` fills the last
    // word. The struct crosses as raw memory, so both sides must be built with the same layout.
    uint32_t name_at, name_size, parent, first_child, next_sibling, member, first_other, first_unshown, inner_failure;
    uint8_t kind, hidden, has_inner, unused;
};

// Whether the name at `at` is whole within `names`, `size` bytes before
// its zero byte, and one part of a path.
bool part_name_at(const std::string& names, uint32_t at, uint32_t size)
{
    // The order matters: `at` is checked first so that names.size() - at can't wrap, and `size`
    // must be below that rest so that names[at + size] exists. In the 5 bytes "a\0bc\0", at 2 with
    // size 2 passes (2 < 3, byte 4 is zero); size 3 is refused.
    if (size == 0 || at >= names.size() || size >= names.size() - at || names[at + size] != 0) return false;
    std::string_view name(names.data() + at, size);
    if (name == "." || name == ".." || name.find('\0') != std::string_view::npos) return false;
    for (char c : name) {
        if (is_separator(c)) return false;
    }
    return true;
}

bool list_index_fits(uint32_t index, size_t size) { return index == NO_NODE || index < size; }

}  // namespace

// The order is the one take_tree reads: members, flags, names, nodes, other names, reasons. Nodes
// point into the names and lists by index, so these cross unchanged.
void put_tree(WireWriter& out, const ArchiveTree& tree)
{
    out.u32(tree.members);
    out.u32((tree.reads_no_data ? 1 : 0) | (tree.data_read_spoiled ? 2 : 0));
    out.text(tree.names);
    out.u32(uint32_t(tree.nodes.size()));
    for (const Node& node : tree.nodes) {
        // A descriptor's number is no use across the wall, so only its state is sent: 1 for an
        // open inner file, 2 for one unpacked on entry, 0 for none.
        NodeOnWire sent = {node.name_at,     node.name_size,   node.parent,
                           node.first_child, node.next_sibling, node.member,
                           node.first_other, node.first_unshown, node.inner_failure,
                           uint8_t(node.kind), uint8_t(node.hidden ? 1 : 0),
                           uint8_t(node.inner_fd >= 0 ? 1 : node.inner_fd == INNER_UNPACKED_ON_ENTRY ? 2 : 0), 0};
        out.raw(&sent, sizeof sent);
    }
    out.u32(uint32_t(tree.others.size()));
    for (const OtherName& other : tree.others) {
        out.u32(other.name_at);
        out.u32(other.next);
        out.raw(other.short_name, sizeof other.short_name);
    }
    out.u32(uint32_t(tree.reasons.size()));
    for (const std::string& reason : tree.reasons) out.text(reason.substr(0, TOLD_TEXT_LIMIT));
}

// Reads the whole tree first, then checks its links, and indexes it last. On false `fault` holds a
// reason and `tree` may be half filled, so it must not be used. Reasons are appended, so `tree`
// must come in without any for inner_failure to point right.
bool take_tree(WireReader& in, ArchiveTree& tree, std::vector<uint32_t>& inner_nodes, std::string& fault)
{
    fault = "the archive reader sent a tree that is none";
    inner_nodes.clear();
    tree.members = in.u32();
    uint32_t flags = in.u32();
    tree.reads_no_data = (flags & 1) != 0;
    tree.data_read_spoiled = (flags & 2) != 0;
    tree.names = in.text(2 * size_t(MEMBER_NAME_BYTES_LIMIT));
    uint32_t count = in.u32();
    // Each name but the top folder's holds a byte and its zero byte.
    if (!in.ok || count == 0 || count - 1 > tree.names.size() / 2 || count * sizeof(NodeOnWire) > in.left) return false;
    tree.nodes.clear();
    // The count was held against the bytes left, 40 a node, so a short message can't ask for a
    // huge reserve.
    tree.nodes.reserve(count);
    for (uint32_t i = 0; i < count; i++) {
        NodeOnWire got;
        if (!in.raw(&got, sizeof got)) return false;
        if (got.kind > uint8_t(Kind::never_read) || got.hidden > 1 || got.has_inner > 2) return false;
        Node node = new_node(got.name_at, got.name_size, got.parent, got.next_sibling);
        node.first_child = got.first_child;
        node.member = got.member;
        node.first_other = got.first_other;
        node.first_unshown = got.first_unshown;
        node.inner_failure = got.inner_failure;
        node.kind = Kind(got.kind);
        node.hidden = got.hidden == 1;
        node.inner_fd = got.has_inner == 2 ? INNER_UNPACKED_ON_ENTRY : -1;
        // The node keeps inner_fd -1 here; its index tells the caller which nodes have an inner
        // file.
        if (got.has_inner == 1) inner_nodes.push_back(i);
        tree.nodes.push_back(node);
    }
    uint32_t other_count = in.u32();
    if (!in.ok || other_count > tree.names.size() / 2 || other_count * 8ull > in.left) return false;
    tree.others.resize(other_count);
    for (OtherName& other : tree.others) {
        other.name_at = in.u32();
        other.next = in.u32();
        if (!in.raw(other.short_name, sizeof other.short_name)) return false;
    }
    uint32_t reason_count = in.u32();
    if (!in.ok || reason_count > count) return false;
    for (uint32_t i = 0; i < reason_count && in.ok; i++) tree.reasons.push_back(printable(in.text(TOLD_TEXT_LIMIT)));
    if (!in.ok) return false;
    // The top folder is nameless; every other node a part of a path, below
    // a node before it; children run from the last added back.
    const Node& top = tree.nodes[0];
    if (top.parent != NO_NODE || top.name_size != 0 || top.kind != Kind::folder || top.next_sibling != NO_NODE) return false;
    for (uint32_t i = 0; i < count; i++) {
        const Node& node = tree.nodes[i];
        // A parent always comes before its child, so a climb from any node ends at node 0 and
        // can't circle.
        if (i > 0 && (node.parent >= i || !part_name_at(tree.names, node.name_at, node.name_size))) return false;
        if (node.first_child != NO_NODE &&
            (node.first_child <= i || node.first_child >= count || tree.nodes[node.first_child].parent != i))
            return false;
        // Sibling links only fall, so each chain ends: children 3, 5 and 8 of one folder run 8, 5,
        // 3 from its first_child.
        if (i > 0 && node.next_sibling != NO_NODE &&
            (node.next_sibling >= i || tree.nodes[node.next_sibling].parent != node.parent))
            return false;
        if (!list_index_fits(node.first_other, other_count) || !list_index_fits(node.first_unshown, other_count) ||
            !list_index_fits(node.inner_failure, reason_count))
            return false;
    }
    for (uint32_t node : inner_nodes) {
        if (tree.nodes[node].kind != Kind::file) return false;
    }
    for (uint32_t i = 0; i < other_count; i++) {
        const OtherName& other = tree.others[i];
        // As with siblings, links that only fall keep a chain of other names from circling.
        if (other.next != NO_NODE && other.next >= i) return false;
        if (other.name_at >= tree.names.size()) return false;
        // Another name is matched and shown, never made a path of.
        if (tree.names[other.name_at] == 0 || memchr(tree.names.data() + other.name_at, 0, tree.names.size() - other.name_at) == nullptr)
            return false;
        const char* end = static_cast<const char*>(memchr(other.short_name, 0, sizeof other.short_name));
        if (end == nullptr) return false;
        for (const char* c = other.short_name; c < end; c++) {
            // Lets through '!' to '~' without separators. A byte above 127 fails whether char is
            // signed or not; an empty short name passes.
            if (*c <= ' ' || *c > '~' || is_separator(*c)) return false;
        }
    }
    index_nodes(tree);
    fault.clear();
    return true;
}
