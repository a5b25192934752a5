// What the archives of one run have cost and what went wrong with them.
#include "archive_run.h"

#include <cstring>

#include "archive_tree.h"
#include "host_text.h"
#include "run_limits.h"

// Keeps one run's shared tally of decompressed bytes, stop reason and recorded damage. Byte
// counting sets the stop reason, which then turns later failures into that bound's; damage reaches
// the run's list through a duplicate check or, for a bound, once per run. Bound reasons also
// convert to small numbers and back. Failures of single nodes stay in their own tree.
ArchiveRun archive_run;

namespace {
ArchiveRun& run = archive_run;
}  // namespace

bool count_member_bytes(long got)
{
    if (got > 0) run.decompressed += got;
    // Exactly 1 GiB still passes. The first stop reason is kept, and once one is set every later
    // call returns false, even for got <= 0.
    if (run.decompressed > DECOMPRESSED_BYTES_LIMIT && run.stopped_by == nullptr)
        run.stopped_by = DECOMPRESSED_BOUND_REACHED;
    return run.stopped_by == nullptr;
}

std::string plain(const char* text) { return printable(text == nullptr ? "libarchive gives no reason" : text); }

// Each bound of archive_tree.h as the reason a run ends with.
const char MEMBERS_BOUND_REACHED[] = "more than 500,000 archive members in the upload: the rest is not read";
const char INNER_BYTES_BOUND_REACHED[] =
    "more than 400 MiB decompressed to read the archives inside the upload: the rest is not read";
const char NESTING_BOUND_REACHED[] = "archives nest more than 16 levels deep in the upload: the rest is not read";
const char DECOMPRESSED_BOUND_REACHED[] =
    "more than 1 GiB decompressed to list the upload's archives and read its descriptions: the rest is not read";
const char NAMES_BOUND_REACHED[] = "more than 64 MiB of member names in the upload: the rest is not read";
static_assert(ARCHIVE_MEMBERS_LIMIT == 500000 && INNER_ARCHIVE_BYTES_LIMIT == 400 << 20 && ARCHIVE_NESTING_LIMIT == 16 &&
                  DECOMPRESSED_BYTES_LIMIT == 1LL << 30 && MEMBER_NAME_BYTES_LIMIT == 64LL << 20,
              "the reasons name the bounds");
// Offsets into a tree's names are 32 bits.
static_assert(MEMBER_NAME_BYTES_LIMIT < (1LL << 31), "name offsets can't wrap");


namespace {
// Position gives a reason its number, so reordering entries renumbers them.
const char* const BOUND_REASONS[] = {MEMBERS_BOUND_REACHED,      INNER_BYTES_BOUND_REACHED, NESTING_BOUND_REACHED,
                                     DECOMPRESSED_BOUND_REACHED, NAMES_BOUND_REACHED,       PROCESSOR_BOUND_REACHED};
constexpr int BOUND_COUNT = int(sizeof BOUND_REASONS / sizeof BOUND_REASONS[0]);
}  // namespace

int bound_number(const char* reason)
{
    for (int i = 0; i < BOUND_COUNT; i++) {
        // Compares addresses, not text: a copy of a reason's wording yields 0, as does nullptr.
        if (reason == BOUND_REASONS[i]) return i + 1;
    }
    return 0;
}

// Inverse of bound_number: 1 gives MEMBERS_BOUND_REACHED, 6 PROCESSOR_BOUND_REACHED, and 0 or 7
// nullptr.
const char* bound_of_number(int number) { return number >= 1 && number <= BOUND_COUNT ? BOUND_REASONS[number - 1] : nullptr; }

void tell_once(std::vector<std::pair<std::string, std::string>>& told, std::pair<std::string, std::string> reason)
{
    for (const auto& pair : told) {
        if (pair == reason) return;
    }
    told.push_back(std::move(reason));
}

void damage(ArchiveTree& tree, const std::string& why)
{
    // libarchive's failure after a source stopped is the bound's.
    if (run.stopped_by != nullptr && why != run.stopped_by) return reach_bound(tree, run.stopped_by);
    for (const auto& told : run.damages) {
        if (told.first == tree.key && told.second == why) return;
    }
    run.damages.emplace_back(tree.key, why);
}

void reach_bound(ArchiveTree& tree, const std::string& why)
{
    // Only the first bound is recorded, under the key of the tree that met it; later ones are
    // dropped, whatever their reason.
    if (run.bound_reached) return;
    run.bound_reached = true;
    run.damages.emplace_back(tree.key, why);
}

bool names_fit(ArchiveTree& tree, size_t size)
{
    // Only tests the size: run.name_bytes is not advanced here. A total equal to the limit fits.
    if (run.name_bytes + (long long)size <= MEMBER_NAME_BYTES_LIMIT) return true;
    reach_bound(tree, NAMES_BOUND_REACHED);
    return false;
}

std::string cannot_decompress(const char* compression)
{
    return std::string("compressed with ") + compression + ", which this build can't decompress";
}

void cannot_read_archive(ArchiveTree& tree, uint32_t node, const std::string& why)
{
    // Taken before the push, the size is the new reason's index: with two reasons stored, the node
    // gets 2.
    tree.nodes[node].inner_failure = uint32_t(tree.reasons.size());
    tree.reasons.push_back(why);
}
