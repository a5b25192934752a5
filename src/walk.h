// The depth-first walk over the tree under the scan root.
#pragma once

#include "capture.h"
#include "namelist.h"
#include "report.h"

enum walk_outcome {
    WALK_COMPLETE,
    WALK_INCOMPLETE,  // the scan root or a folder could not be walked
};

// Shows every entry, and hands each one whose name does not begin with
// "." to the name matching and then to the description capture. Each
// folder that can't be walked is told on standard error.
enum walk_outcome walk_tree(const char* root, const struct name_table* names, struct report* report,
                            struct description_capture* capture, int* entries_shown);
