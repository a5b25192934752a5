// Paths as MS-DOS resolves them, for comparing two spellings.
#pragma once

// Whether `pattern` searches a drive's root: "A:\*.*" or "\*.*".
bool searches_drive_root(const char* pattern);
