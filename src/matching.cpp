// The name matching: an entry whose base name is listed gets report lines.
#include "matching.h"

#include "text.h"

// The base name ends at the first byte of 0x30 or lower: the digit zero,
// punctuation up to the slash, blanks, controls and the terminator.
static void cut_base_name(char* name)
{
    while ((unsigned char)*name > 0x30) name++;
    *name = 0;
}

void match_entry(const struct name_table* names, const char* entry_name, struct report* report)
{
    char base_name[sizeof ((struct search_record*)0)->search_name];
    if (text_copy(base_name, sizeof base_name, entry_name) != 0) return;
    cut_base_name(base_name);
    if (base_name[0] == 0) return;
    // Every listed record equal to the base name yields its own line.
    for (int n = count_listed(names, base_name); n > 0; n--) report_line(report, base_name, entry_name);
}
