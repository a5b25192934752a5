// Failures and warnings on standard error, one line each, naming the
// path they concern: "gavrel: PATH: WHAT".
#pragma once

// The most pieces one line is made of.
enum { COMPLAINT_PIECES = 8 };

// "gavrel: " and the pieces up to the first null one, then a line end.
void complain_in_pieces(const char* const pieces[COMPLAINT_PIECES]);
void complain(const char* path, const char* what);
// The same, followed by what the platform said went wrong.
void complain_with_reason(const char* path, const char* what);
// For a path built of a folder and a name that did not fit a buffer.
void complain_about_entry(const char* directory, const char* name, const char* what);
