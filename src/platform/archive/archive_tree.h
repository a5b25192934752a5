// Archives read in place as trees of folders: one pass over the member
// headers gives the tree, each folder is shown through the same listing
// as a host folder, and member data is read only for a description and to
// tell and read the archives inside an archive.
#pragma once

#include <memory>
#include <string>

#include "listing.h"

// Bounds on the archives of one run, outer and inner together. A real
// upload holds a few archives a level or two deep and some thousands of
// members; an archive bomb reaches one of these within seconds.
enum : long long {
    // Inner archives below the upload: the upload itself, folder or
    // archive, is level 0.
    ARCHIVE_NESTING_LIMIT = 16,
    // Members listed in all archives: about 50 bytes each beside its name.
    ARCHIVE_MEMBERS_LIMIT = 500000,
    // Bytes decompressed to tell and read the archives inside archives,
    // kept in unnamed temporary files in TMPDIR.
    INNER_ARCHIVE_BYTES_LIMIT = 400LL << 20,
    // Bytes decompressed to list archives (a compressed tar, the second
    // pass over a tar's own headers) and to read descriptions: a large
    // real upload holds a few hundred MiB.
    DECOMPRESSED_BYTES_LIMIT = 1LL << 30,
    // Bytes of member names kept for all archives: room for names of 128
    // bytes at the member bound.
    MEMBER_NAME_BYTES_LIMIT = 64LL << 20,
    // Inner archives of one archive kept unpacked, one descriptor each,
    // until the walk enters them; the others are unpacked again when it
    // does, so a run holds a few hundred descriptors at most.
    INNER_ARCHIVES_HELD_LIMIT = 128,
};

// Each call that fails says why through failure_reason(), as every call
// of this back end does.

// Reads the archive file at `host_path`, the scan root, and returns the
// listing of its top folder as `key`; nullptr when it is no archive this
// build reads.
ListingPtr archive_top_listing(const std::string& host_path, const std::string& key);

// Whether `entry` of the host folder, a file open as `fd` (taken over),
// `size` bytes long, is an archive, one this build reads or not: then it
// is kept for the search of it that comes next (archive_kept_listing).
bool archive_keep_host_file(const Listing& folder, const Entry& entry, int fd, int64_t size);
// What the file open as `fd`, `size` bytes long, is by its own bytes,
// with no library asked; safe on any thread: 0 for a plain file, 1 for an
// archive this build reads by its start, 2 for any other, which is asked
// about with archive_keep_host_file.
int archive_file_look(int fd, int64_t size);
// The same look at a file whose first `got` bytes, as many as
// archive_file_look reads there, are read already into `first`.
int archive_file_look_read(int fd, int64_t size, const unsigned char* first, size_t got);
// How many bytes of a file's start archive_file_look reads.
constexpr size_t FILE_LOOK_HEAD_SIZE = 4096;
// Forgets the file kept, if any: the walk asks about another.
void archive_forget_host_file();
// The listing of the archive file kept for `entry` of the host folder;
// nullptr when it can't be read. `kept` is false when no file is kept for
// that entry.
ListingPtr archive_kept_listing(const Listing& folder, const Entry* entry, const std::string& key, bool& kept);

// The listing of the subfolder, or of the inner archive, that `part`
// names in an archive folder; nullptr when it can't be read.
ListingPtr archive_child_listing(const Listing& parent, const std::string& part, const std::string& key);
// Whether the entry of an archive folder is an archive itself, one this
// build reads or not.
bool archive_entry_is_archive(const Listing& folder, const Entry& entry);
// The names of members that stand at the entry's place, or in the folder
// for ".", without an entry of their own; nullptr past the last. A name of
// the folder's sets `report_as` to the 8.3 name it would have alone.
const char* archive_other_name(const Listing& folder, const Entry& entry, int index, const char** report_as);
// Whether a bound of the run was reached: no further archive is read.
bool archive_bound_reached();

// Opens the member that `part` names in an archive folder for reading.
// -1 for a folder, a link, a device, and a member that is encrypted or
// can't be decompressed.
int archive_open_member(const Listing& folder, const std::string& part);

// A handle archive_open_member gave, and its reading and closing.
bool is_member_handle(int handle);
int member_read(int handle, unsigned char* buffer, int size);
int member_close(int handle);

// The next reason an archive whose folder was shown could not be read
// whole, with the path it concerns; nullptr when none is left.
const char* archive_next_damage(const char** path);
// The next warning about a member that leaves the scan whole, with the
// path it concerns; nullptr when none is left.
const char* archive_next_warning(const char** path);

// Closes the archive files and forgets their trees; done at the exit.
void archive_close();
