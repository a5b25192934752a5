// The capture of the upload's description files into the work folder.
#pragma once

#include "platform/platform.h"

struct description {
    const char* name;  // as the copy is named
    int taken;         // set before the copy: a failed copy is not tried again
};

struct description_capture {
    struct description files[2];
    const char* work;
    int copies;  // copies made whole
    int failed;  // a copy could not be made whole
};

// A description of a board is a few hundred bytes; a copy reads no more of
// its source than this, whatever it drops.
enum { DESCRIPTION_TEXT_LIMIT = 65536 };

void capture_start(struct description_capture* capture, const char* work);
// Copies the entry when it is a description file not yet taken.
void capture_entry(struct description_capture* capture, const char* directory, const struct search_record* entry);
