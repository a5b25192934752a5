// An archive reader process: forked by the scanner, walled in, it reads
// archives from the descriptors the scanner sends and answers over its
// socket with what it found. A fault of the library ends this process,
// never the scanner.
#pragma once

#include <cstdint>

// Becomes the reader on `socket`; `looked_into` is memory shared with the
// scanner, where the reader keeps the member it is looking into, so that
// a reader that dies there can be told to leave that member alone.
[[noreturn]] void run_archive_reader(int socket, volatile uint32_t* looked_into);

// Unnamed files (an inner archive's bytes) are made in `folder`, a
// descriptor open on it, instead of by TMPDIR's name (archive_host.cpp).
void host_make_unnamed_files_in(int folder);

// Counts the address space the process holds now, before the run's bounds
// are set, so that the bound is on what reading takes (host_limits.cpp).
void host_count_address_space_held();
