// The scan: every entry the walk hands out is shown, matched against the
// name list and offered to the description capture while its folder is
// the walk's; each part of the tree that can't be walked is told.
#pragma once

#include "capture.h"
#include "namelist.h"
#include "report.h"

enum scan_outcome {
    SCAN_COMPLETE,
    SCAN_INCOMPLETE,  // the scan root or a part of the tree could not be walked
};

// The description files directly in the scan root, which win over the rest.
void capture_root_descriptions(struct description_capture* capture, const char* root);
enum scan_outcome scan_tree(const char* root, const struct name_table* names, struct report* report,
                            struct description_capture* capture, int* entries_shown);
