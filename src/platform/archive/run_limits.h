// Bounds the run sets itself before it reads the first archive. The
// library that reads archives has faults of its own, such as loops and
// runaway allocations in damaged archives, that no count of the program's
// can stop; these bounds end them with status 2 and a reason.
#pragma once

#include <string>

enum : long long {
    // Address space: the program at its member and name bounds, with
    // libarchive's largest dictionaries of real archives (64 MiB for
    // LZMA), stays within a few hundred MiB.
    RUN_ADDRESS_SPACE_LIMIT = 512LL << 20,
    // Processor time of the whole run: a real upload is read in seconds.
    RUN_PROCESSOR_SECONDS_LIMIT = 60,
    // Seconds of processor time past that bound in which the library may
    // still come back to the program, which then ends the run in order;
    // after them the run ends where it stands.
    RUN_PROCESSOR_GRACE_SECONDS = 5,
};

// Sets the bounds, each only lower than the caller's own; once a run.
void limit_run();

// Each host's own part (host_limits.cpp of its back end):
// Bounds the address space and the processor time; once past the time
// bound, processor_second_passed() is called each second.
void host_limit_run();
// Writes the line to standard error and ends the process with status 2
// where it stands, progress written out; safe in a signal handler and
// from another thread.
[[noreturn]] void host_end_run(const char* line);

// Where a reader in a process of its own sends the reason its reading
// ends with, instead of ending the scanner's run; set only there, and
// called where a signal handler may call it.
extern void (*end_of_reading)(const char* why);

// Counts a second of processor time past the bound: the first asks the
// readers to stop, the last of the grace ends the run.
void processor_second_passed();

// Whether the run's processor time bound was reached: no more archive
// data is handed to the library.
bool processor_bound_reached();

// The archive read now, named by the reasons of a run that ends inside
// the library.
void name_archive_read(const std::string& key);

// Marks a call into the library: an exit of the process while one lasts
// is the library giving up (out of memory), and ends the run with status
// 2 and a reason instead of the library's status.
class LibraryCall {
public:
    LibraryCall();
    ~LibraryCall();
    LibraryCall(const LibraryCall&) = delete;
    LibraryCall& operator=(const LibraryCall&) = delete;
};

// The reasons these bounds end a run with.
extern const char PROCESSOR_BOUND_REACHED[];
extern const char OUT_OF_MEMORY[];
