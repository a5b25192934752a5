// Archives of the upload read ahead of the walk, by reader processes of
// their own (reader_client.cpp); the walk takes what they read when it
// reaches each archive, or reads it in turn.
#pragma once

#include <string>

// Whether a reader is free to read an archive ahead.
bool reader_ahead_idle();
// Reads the archive open as `fd` (taken over), to be shown as `key`,
// ahead of the walk.
void read_archive_ahead(int fd, const std::string& key);
