// Failures and warnings on standard error, one line each, naming the
// path they concern: "gavrel: PATH: WHAT".
#pragma once

void complain(const char* path, const char* what);
// The same, followed by what the platform said went wrong.
void complain_with_reason(const char* path, const char* what);
// For a path built of a folder and a name that did not fit a buffer.
void complain_about_entry(const char* directory, const char* name, const char* what);
// "WHAT NUMBER REST", for the texts that carry a count.
void complain_with_number(const char* path, const char* what, int number, const char* rest);
