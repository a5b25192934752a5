// The program's paths on the host: "\" and "/" both separate parts, and
// the paths given on the command line are anchors taken as spelled.
#pragma once

#include <string>

#include "host_text.h"

std::string host_form(std::string path);
// The length of the longest anchor that `path` lies in, or the whole path.
size_t anchor_length(const std::string& path);
// The folder an anchor named when it was declared, held open since, so a
// folder swapped for a link later is not followed; -1 for none.
int anchor_folder(const std::string& path);
int open_host_directory(const std::string& path);
