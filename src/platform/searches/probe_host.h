// The host's side of the look at files ahead of the walk: how a thread
// holds a folder of the walk, looks at one of its files, and reads a
// subfolder before the walk gets there. Each back end writes these
// (probe_host.cpp); each is safe on any thread and leaves the run's
// failure state alone, but probe_threads_starting, called on the walk's.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

// Which folder on which volume: a folder read ahead gives its verdicts
// only to the very folder the walk then enters.
struct FolderIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    bool operator==(const FolderIdentity& other) const { return volume == other.volume && file == other.file; }
};

// A folder as a thread holds it: NO_PROBE_FOLDER when it can't.
constexpr intptr_t NO_PROBE_FOLDER = -1;

// The processors this process may run on.
int host_processors();
// Before the first thread starts.
void probe_threads_starting();
// What a thread keeps of its own while it runs.
intptr_t probe_thread_begins();
// The folder `host` (a record handed to probe_folder) as the thread
// `thread` holds it, and let go of.
intptr_t probe_open_folder(intptr_t thread, const void* host);
void probe_close_folder(intptr_t thread, intptr_t folder);
// The look at the file `name` of the folder held as `folder`, opened as
// every look at a file of the upload opens it: archive_file_look's answer,
// or -1 when it is no regular file the listing of `host` named.
int probe_file(intptr_t folder, const void* host, const char* name);
// Whether this thread looks at a folder's files a batch at a time; if
// not, it looks at each with probe_file.
bool probe_batches();
// The look at `count` files of the folder held as `folder` at once, at
// most PROBE_BATCH: each one's answer as probe_file gives it, in `looks`.
constexpr uint32_t PROBE_BATCH = 32;
void probe_files(intptr_t folder, const char* const* names, uint32_t count, int* looks);
// The thread has no more files for now: what the host held back goes.
void probe_thread_idle();
// Reads the subfolder `name` of the folder held as `parent`, gives which
// folder it is, and gives `plain` the host name of each file of it that is
// plain, while `go_on` says so; false when it can't be read.
bool probe_subfolder(intptr_t parent, const char* name, FolderIdentity& identity, const std::function<bool()>& go_on,
                     const std::function<void(const char*)>& plain);
// Which folder the walk holds as `host`.
bool probe_folder_identity(const void* host, FolderIdentity& identity);
// The walk sleeps while `word` holds `seen`, a millisecond at most (a wake
// lost is a millisecond lost); a thread that moved it on wakes it.
void probe_sleep(std::atomic<int>& word, int seen);
void probe_wake(std::atomic<int>& word);
