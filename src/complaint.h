// Failures and warnings on standard error, one line each, naming the
// path they concern: "gavrel: PATH: WHAT".
#pragma once

// The most pieces one line is made of.
enum { COMPLAINT_PIECES = 8 };

// "gavrel: " and the pieces up to the first null one, then a line end.
void complain_in_pieces(const char* const pieces[COMPLAINT_PIECES]);
void complain(const char* path, const char* what);
// The same, followed by why.
void complain_because(const char* path, const char* what, const char* reason);
// The same, with what the platform said went wrong in its last failed call.
void complain_with_reason(const char* path, const char* what);
// For the entry `name` of a folder, its path shown whole.
void complain_about_entry(const char* directory, const char* name, const char* what);
