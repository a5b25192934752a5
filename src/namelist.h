// The name table and its loading from the list file.
#pragma once

#include "gavrel.h"

extern struct p p[NAME_COUNT];
extern struct stream stream;

// Loads the open list stream into `p`, closes it and sets `run->t`.
int load(struct run* run);
// How many of records 0 to `t` equal `name`, ignoring case.
int count_listed(const char* name, int t);
