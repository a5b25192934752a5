// The progress lines on standard output: each name of the list as it is
// loaded, each entry of the tree as it is met. At a terminal each line is
// rewritten where the last one stood, and blanks erase what a longer one
// left; anywhere else, such as a log, each is a line of its own.
#pragma once

#include "platform/platform.h"

// `quiet`: no progress line at all.
void progress_start(int quiet);
// "Loading : " and the word.
void progress_loading(const char* word);
// "Scanning : ", the folder, a separator and the 8.3 name of the entry in
// `record`; the folder's part is built anew only when the folder has changed.
void progress_scanning(const char* folder, const struct search_record* record, int folder_changed);
// Ends the line left standing at a terminal, before a line of another kind.
void progress_end();
