// The name matching: an entry whose base name is listed gets report lines.
#pragma once

#include "namelist.h"
#include "platform/platform.h"
#include "report.h"

// One report line for each record equal to the entry's base name; then,
// where the host's name of the entry has another base name, one for each
// record equal to that, so a long name can't hide behind its short one.
// Each line is also told on standard error with the find's whole path.
void match_entry(const struct name_table* names, const char* directory, const struct search_record* entry,
                 struct report* report);
// One report line for each record equal to the base of each name the entry
// stands for beside its own, such as a member a later one shadows; a base
// a file was matched by already gives no second line.
void match_other_names(const struct name_table* names, const char* directory, const struct search_record* entry,
                       struct report* report);
