// Failures and warnings on standard error, one line each, naming the
// path they concern: "gavrel: PATH: WHAT".
#include "complaint.h"

#include "path.h"
#include "platform/platform.h"

void complain_in_pieces(const char* const pieces[COMPLAINT_PIECES])
{
    console_error("gavrel: ");
    // Elements an initializer leaves out are null and end the line early. The summary of a run
    // fills all 8 pieces and has no null, so there only the count stops the loop.
    for (int i = 0; i < COMPLAINT_PIECES && pieces[i] != 0; i++) console_error(pieces[i]);
    console_error("\n");
}

void complain(const char* path, const char* what)
{
    const char* const pieces[COMPLAINT_PIECES] = {path_as_shown(path), ": ", what};
    complain_in_pieces(pieces);
}

void complain_because(const char* path, const char* what, const char* reason)
{
    const char* const pieces[COMPLAINT_PIECES] = {path_as_shown(path), ": ", what, ": ", reason};
    complain_in_pieces(pieces);
}

// The reason is fetched before the line's first write; call this before any further platform call
// that could fail and replace it.
void complain_with_reason(const char* path, const char* what) { complain_because(path, what, failure_reason()); }

void complain_about_entry(const char* directory, const char* name, const char* what)
{
    // The path stays in pieces, with no joined buffer, so even one path_join refused as too long
    // can be told.
    const char* where[SHOWN_ENTRY_PARTS];
    show_entry_path(where, directory, name);
    const char* const pieces[COMPLAINT_PIECES] = {where[0], where[1], where[2], ": ", what};
    complain_in_pieces(pieces);
}
