// What the archives of one run have cost and what went wrong with them,
// outer and inner together: the counts behind the run's bounds, and the
// damages and warnings told once the searches are over.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive_nodes.h"

struct ArchiveRun {
    bool library_tried = false;
    std::string library_failure;
    long long members = 0;
    long long inner_bytes = 0;
    long long decompressed = 0;
    long long name_bytes = 0;
    bool bound_reached = false;
    // Why a source stopped handing data to libarchive: every failure of
    // the reader after it is that bound's. One of BOUND_REASONS.
    const char* stopped_by = nullptr;
    std::string failure;
    std::string member_failure;
    std::vector<std::pair<std::string, std::string>> damages;
    size_t damages_told = 0;
    std::vector<std::pair<std::string, std::string>> warnings;
    size_t warnings_told = 0;
    TreePtr root;
    // Members whose data is not looked into, each with the reason it
    // stands unread for: those whose look ended the reader's process.
    std::vector<std::pair<uint32_t, std::string>> unlooked_members;
    // The member being looked into now, where a reader that dies leaves it.
    volatile uint32_t* member_looked_into = nullptr;
};

extern ArchiveRun archive_run;

// Each bound of archive_tree.h as the reason a run ends with.
extern const char MEMBERS_BOUND_REACHED[];
extern const char INNER_BYTES_BOUND_REACHED[];
extern const char NESTING_BOUND_REACHED[];
extern const char DECOMPRESSED_BOUND_REACHED[];
extern const char NAMES_BOUND_REACHED[];
// The reasons a reader can stop for, numbered from 1 as they cross the
// wall; 0 is none.
int bound_number(const char* reason);
const char* bound_of_number(int number);

// Member data read (for a copy, or by a reader going past it) counts
// against the run's bound on decompressed bytes; false once it is reached.
bool count_member_bytes(long got);

// libarchive's words, printable ASCII only: a message may quote the upload.
std::string plain(const char* text);

// Adds the (path, reason) to `told` unless it is there already.
void tell_once(std::vector<std::pair<std::string, std::string>>& told, std::pair<std::string, std::string> reason);

void damage(ArchiveTree& tree, const std::string& why);
// Reaching a bound ends the reading of archives for the run.
void reach_bound(ArchiveTree& tree, const std::string& why);
// Whether a name of `size` bytes may still be kept: past the run's bound
// it is not, and the bound is reached.
bool names_fit(ArchiveTree& tree, size_t size);
// A stream that may hold an archive, never a clean file.
std::string cannot_decompress(const char* compression);
void cannot_read_archive(ArchiveTree& tree, uint32_t node, const std::string& why);
