// Paths as the program builds them: a folder, a separator, a name.
#include "path.h"

#include "platform/platform.h"
#include "text.h"

// Builds and takes apart folder paths in buffers that the caller owns. A join first asks whether
// the folder ends in a separator and adds one if it doesn't, so an empty folder gets one too. A
// search pattern is a join with the name *.*, under the same size limit.
int path_ends_in_separator(const char* directory)
{
    int size = text_size(directory);
    return size > 0 && is_path_separator(directory[size - 1]);
}

const char* path_separator_after(const char* directory)
{
    return path_ends_in_separator(directory) ? "" : PATH_SEPARATOR_TEXT;
}

int path_join(char* buffer, int size, const char* directory, const char* name)
{
    if (text_copy(buffer, size, directory) != 0) return -1;
    if (text_append(buffer, size, path_separator_after(directory)) != 0) return -1;
    return text_append(buffer, size, name);
}

int path_name_start(const char* path)
{
    int name_at = 0;
    for (int i = 0; path[i] != 0; i++) {
        if (is_path_separator(path[i]) || path[i] == ':') name_at = i + 1;
    }
    return name_at;
}

int path_folder_of(char* folder, int size, const char* path)
{
    int name_at = path_name_start(path);
    if (name_at == 0) return text_copy(folder, size, ".");
    int is_root = name_at == 1 || path[name_at - 1] == ':' || (name_at >= 2 && path[name_at - 2] == ':');
    int keep = is_root ? name_at : name_at - 1;
    if (keep >= size) return -1;
    for (int i = 0; i < keep; i++) folder[i] = path[i];
    folder[keep] = 0;
    return 0;
}

void show_entry_path(const char* parts[SHOWN_ENTRY_PARTS], const char* directory, const char* name)
{
    parts[0] = path_as_shown(directory);
    parts[1] = path_ends_in_separator(directory) ? "" : path_as_shown(PATH_SEPARATOR_TEXT);
    parts[2] = name;
}

int make_pattern(char* pattern, const char* directory) { return path_join(pattern, PATH_SIZE, directory, "*.*"); }

int pattern_fits(const char* directory)
{
    char pattern[PATH_SIZE];
    // Builds the real pattern in a scratch buffer, so this answer can't differ from
    // make_pattern's.
    return make_pattern(pattern, directory) == 0;
}
