// The walk over the tree, the name matching and the description capture.
#pragma once

#include "gavrel.h"

int prepass(struct run* run);  // description files directly in the scan root
int walk(struct run* run);
int match(struct run* run);
int capture(struct run* run, const char* directory);
int copy(const char* path, const char* file, const char* desd);
