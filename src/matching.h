// The name matching: an entry whose base name is listed gets report lines.
#pragma once

#include "namelist.h"
#include "report.h"

// Writes one report line for each record equal to the entry's base name.
void match_entry(const struct name_table* names, const char* entry_name, struct report* report);
