// The search pattern of a folder: its path followed by "\*.*".
#include "pattern.h"

#include "platform/platform.h"
#include "text.h"

static const char ALL_ENTRIES[] = "\\*.*";

int make_pattern(char* pattern, const char* directory)
{
    if (!pattern_fits(directory)) return -1;
    text_copy(pattern, PATH_SIZE, directory);
    text_append(pattern, PATH_SIZE, ALL_ENTRIES);
    return 0;
}

int pattern_fits(const char* directory) { return text_size(directory) + text_size(ALL_ENTRIES) < PATH_SIZE; }
