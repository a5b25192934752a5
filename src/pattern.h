// The search pattern of a folder: its path followed by "\*.*".
#pragma once

// 0, or -1 when the pattern would not fit a level path.
int make_pattern(char* pattern, const char* directory);
// Whether a folder at `directory` can be searched within a level path.
int pattern_fits(const char* directory);
