// One diskette drive can serve two letters. Reaching the one that did not
// serve last makes the kernel ask at the console for the diskette to be
// swapped and wait for a key; an unattended run fails the call instead.
#pragma once

// Whether the drive of `path`, or the current drive for a path without
// a letter, is such a letter.
bool needs_swap(const char* path);
