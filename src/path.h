// Paths as the program builds them: a folder, a separator, a name.
#pragma once

// The separator the program joins with; every host also takes "/"
// (is_path_separator).
static const char PATH_SEPARATOR_TEXT[] = "\\";

// Whether the folder's path ends in \ or / already.
int path_ends_in_separator(const char* directory);
// The separator that joins `directory` and a name: PATH_SEPARATOR_TEXT,
// or "" when the folder ends in one already (A:\, up/).
const char* path_separator_after(const char* directory);
// Joins `directory` and `name` with a backslash, unless the folder ends
// in a separator already. 0, or -1 when it would not fit.
int path_join(char* buffer, int size, const char* directory, const char* name);
// Where the last part of `path` starts: after its last separator or
// drive colon, 0 when it has none.
int path_name_start(const char* path);
// The folder a file's `path` names it in: "." for a bare name; a drive's
// root keeps its separator (A:\, \), any other folder loses it (up\list).
// 0, or -1 when it would not fit `size` bytes.
int path_folder_of(char* folder, int size, const char* path);
// An entry of a folder as the lines on standard error show it: the
// folder and the separator as the host writes them, then the name. The
// parts last as path_as_shown's texts do.
enum { SHOWN_ENTRY_PARTS = 3 };
void show_entry_path(const char* parts[SHOWN_ENTRY_PARTS], const char* directory, const char* name);
// The search pattern of a folder, its path and "\*.*": 0, or -1 when it
// would not fit a level path.
int make_pattern(char* pattern, const char* directory);
int pattern_fits(const char* directory);
