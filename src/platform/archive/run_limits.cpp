// Bounds the run sets itself before it reads the first archive. What the
// host bounds itself (address space, processor time) is in its back end's
// host_limits.cpp.
#include "run_limits.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "../platform.h"
#include "host_text.h"

const char PROCESSOR_BOUND_REACHED[] = "the run took 60 s of processor time: the rest is not read";
const char OUT_OF_MEMORY[] = "out of memory (the run's bound is 512 MiB of address space): the rest is not read";
static_assert(RUN_PROCESSOR_SECONDS_LIMIT == 60 && RUN_ADDRESS_SPACE_LIMIT == 512LL << 20, "the reasons name the bounds");

void (*end_of_reading)(const char* why) = nullptr;

namespace {

volatile sig_atomic_t processor_seconds_past = 0;
int library_calls = 0;
// Written before the signal or the exit that reads it, never while.
char archive_read[512] = "the upload";

void add(char* line, size_t& size, const char* text)
{
    for (; *text && size < 1023; text++) line[size++] = *text;
}

// It may run from a signal handler or another thread: it only copies,
// writes and exits. Every report line was written out as it was found.
[[noreturn]] void end_run(const char* why)
{
    if (end_of_reading != nullptr) end_of_reading(why);
    static char line[1024];
    size_t size = 0;
    add(line, size, "gavrel: ");
    add(line, size, archive_read);
    add(line, size, ": ");
    add(line, size, why);
    line[size] = 0;
    host_end_run(line);
}

void on_memory_short() { end_run(OUT_OF_MEMORY); }

void on_exit_inside_library()
{
    if (library_calls > 0) end_run("the archive library gave up (out of memory): the rest is not read");
}

}  // namespace

void limit_run()
{
    static bool limited = false;
    if (limited) return;
    limited = true;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // One process reads every input: the fuzzer's bounds on each input's
    // time and allocations stand in for these.
    return;
#endif
    host_limit_run();
    std::set_new_handler(on_memory_short);
    atexit(on_exit_inside_library);
}

void processor_second_passed()
{
    // The first one asks the readers to stop; the library may not come back.
    processor_seconds_past = processor_seconds_past + 1;
    if (processor_seconds_past > RUN_PROCESSOR_GRACE_SECONDS) end_run(PROCESSOR_BOUND_REACHED);
}

bool processor_bound_reached() { return processor_seconds_past > 0; }

void name_archive_read(const std::string& key)
{
    const std::string shown = printable(path_as_shown(key.c_str()));
    size_t size = shown.size() < sizeof archive_read - 1 ? shown.size() : sizeof archive_read - 1;
    memcpy(archive_read, shown.data(), size);
    archive_read[size] = 0;
}

LibraryCall::LibraryCall() { library_calls++; }
LibraryCall::~LibraryCall() { library_calls--; }
