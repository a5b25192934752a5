// The first look at the files of a host folder, by a pool of threads
// working ahead of the walk: each regular file is opened and its first
// bytes read, and a plain one is marked so, so the walk need not open it
// again, on Linux and Windows alike (the host's calls are its hooks,
// probe_host.h). What a thread can't settle alone (an archive, a file only the
// library can tell) the walk looks at itself, as with one job. Threads
// start once the run has shown 256 files, or at once when GAVREL_JOBS
// asks for them; they take the files of a folder of 64 entries or more
// while the walk is in it, and read the subfolders of each folder the
// walk is in before it gets there.
#pragma once

#include <cstdint>

#include "listing.h"

// The most threads that look at files; GAVREL_JOBS=N asks for N, and 1
// looks at every file on the walk's own thread.
constexpr int PROBE_THREADS_LIMIT = 32;

// A host folder the walk shows from now on, the subfolder `name` (its
// host name) of `parent`, or the walk's first folder (all nullptr); its
// files and subfolders are handed to the pool when threads pay. `host` is
// the back end's record of the folder, which its hooks (probe_host.h) are
// given; it lives until stop_probing.
void probe_folder(const Listing& folder, const void* host, const Listing* parent, const char* name);
// The folder is about to go: no thread looks at it after this returns.
void stop_probing(const Listing& folder);
// Whether the file at `position` of the folder's search order was found
// plain (or no regular file): true means the walk need not look at it.
// Waits for a thread that is looking at it; false when none has, and then
// none will.
bool probed_plain(const Listing& folder, uint32_t position);
// Holds every thread still, holding no lock, until resume_probes(): a
// process forked meanwhile finds no lock taken (a reader process).
void pause_probes();
void resume_probes();
// Ends the threads, once no folder is probed: done at the exit.
void end_probes();
// Whether a thread saw the file at `position` to be an archive this
// build reads (by its start), so that it can be read ahead: true once.
bool probed_archive(const Listing& folder, uint32_t position);
// Whether any file of the folder is such an archive not yet given out.
bool archives_probed(const Listing& folder);
// How many threads the run may use: GAVREL_JOBS, else the processors this
// process may run on (its affinity and its CPU quota), within the limit.
int probe_jobs();
