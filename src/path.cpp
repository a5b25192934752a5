// Paths as the program builds them: a folder, a separator, a name.
#include "path.h"

#include "platform/platform.h"
#include "text.h"

// Builds paths by bounded copies and appends, where the first that fails ends the join; search
// patterns go through the same join.
int path_ends_in_separator(const char* directory)
{
    int size = text_size(directory);
    // The size test comes first, so an empty path never reads index -1.
    return size > 0 && (directory[size - 1] == '\\' || directory[size - 1] == '/');
}

int path_join(char* buffer, int size, const char* directory, const char* name)
{
    if (text_copy(buffer, size, directory) != 0) return -1;
    // An empty folder gets the backslash too: "" and "*.*" give "\*.*".
    if (!path_ends_in_separator(directory) && text_append(buffer, size, "\\") != 0) return -1;
    return text_append(buffer, size, name);
}

int make_pattern(char* pattern, const char* directory) { return path_join(pattern, PATH_SIZE, directory, "*.*"); }

int pattern_fits(const char* directory)
{
    char pattern[PATH_SIZE];
    return make_pattern(pattern, directory) == 0;
}
