// Paths as the program builds them: a folder, a separator, a name.
#pragma once

// Whether the folder's path ends in \ or / already.
int path_ends_in_separator(const char* directory);
// Joins `directory` and `name` with a backslash, unless the folder ends
// in a separator already (A:\, up/). 0, or -1 when it would not fit.
int path_join(char* buffer, int size, const char* directory, const char* name);
// The search pattern of a folder, its path and "\*.*": 0, or -1 when it
// would not fit a level path.
int make_pattern(char* pattern, const char* directory);
int pattern_fits(const char* directory);
