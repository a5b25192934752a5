// An archive read in place as a tree of folders: one pass over the member
// headers gives the tree, each folder is shown through the same listing
// as a host folder, and only a description member's data is ever read.
#pragma once

#include <string>

#include "listing.h"

// Reads the archive file at `host_path`, once a run, and returns the
// listing of its top folder as `key`; nullptr when it is no archive this
// build reads, and archive_failure() says why.
ListingPtr archive_top_listing(const std::string& host_path, const std::string& key);

// The listing of the subfolder that `part` names in an archive folder.
ListingPtr archive_child_listing(const Listing& parent, const std::string& part, const std::string& key);

// Opens the member that `part` names in an archive folder for reading.
// -1 for a folder, a link, a device, and a member that is encrypted or
// can't be decompressed.
int archive_open_member(const Listing& folder, const std::string& part);

// A handle archive_open_member gave, and its reading and closing.
bool is_member_handle(int handle);
int member_read(int handle, unsigned char* buffer, int size);
int member_close(int handle);

// Why the archive could not be opened or read to its end, or nullptr.
const char* archive_failure();
// Why an archive whose top folder was shown could not be read to its end:
// members after the damage were never seen. nullptr when none.
const char* archive_damage();
// Why the last member could not be opened or read.
const char* archive_failure_of_member();

// Closes the archive file and forgets its tree; done at the exit.
void archive_close();
