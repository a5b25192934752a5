// An archive's tree and the run's counts as they cross the wall: written
// by the reader process, read back and checked by the scanner before it
// trusts a byte of it. A reader that sends what no reading could give is
// at fault, and the archive is never shown on its word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_run.h"
#include "wire.h"

// The longest reason or path a reader may send.
constexpr size_t TOLD_TEXT_LIMIT = 4096;

// The counts of the run that bind every reader: sent with each request,
// brought back with each answer.
void put_run_counts(WireWriter& out, const ArchiveRun& run);
bool take_run_counts(WireReader& in, ArchiveRun& run);
// The reader's side: the counts the scanner sends are the run's, as they are.
bool set_run_counts(WireReader& in, ArchiveRun& run);

// What went wrong in a call: its failures, and the damages and warnings
// it added (those of `run` from `damages_from` and `warnings_from` on).
void put_run_reports(WireWriter& out, const ArchiveRun& run, size_t damages_from, size_t warnings_from);
// Adds them to `run`, each in printable ASCII and not told twice.
bool take_run_reports(WireReader& in, ArchiveRun& run);

// The tree without its descriptors; each node's inner archive comes
// apart, in node order, `inner_count` of them.
void put_tree(WireWriter& out, const ArchiveTree& tree);
// Reads a tree into `tree` (its fd, key and depth are the caller's) and
// checks that it is one: every index in range, every name whole, each
// folder's children reached once. `inner_nodes` are the nodes that hold an
// inner archive, in node order, whose descriptors come apart.
bool take_tree(WireReader& in, ArchiveTree& tree, std::vector<uint32_t>& inner_nodes, std::string& fault);
