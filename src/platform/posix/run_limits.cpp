// Bounds the run sets itself before it reads the first archive.
#include "run_limits.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "console.h"
#include "failure.h"
#include "host_paths.h"

const char PROCESSOR_BOUND_REACHED[] = "the run took 60 s of processor time: the rest is not read";
const char OUT_OF_MEMORY[] = "out of memory (the run's bound is 512 MiB of address space): the rest is not read";
static_assert(RUN_PROCESSOR_SECONDS_LIMIT == 60 && RUN_ADDRESS_SPACE_LIMIT == 512LL << 20, "the reasons name the bounds");

// Sanitizers reserve terabytes of address space for their shadow memory.
#if defined(__SANITIZE_ADDRESS__)
#define SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define SHADOW_MEMORY 1
#endif
#endif

namespace {

volatile sig_atomic_t processor_signals = 0;
int library_calls = 0;
// Written before the signal or the exit that reads it, never while.
char archive_read[512] = "the upload";

void write_all(const char* text)
{
    size_t size = strlen(text);
    while (size > 0) {
        ssize_t wrote = write(STDERR_FILENO, text, size);
        if (wrote <= 0) return;
        text += wrote;
        size -= size_t(wrote);
    }
}

// It may run from a signal handler: it only writes and exits. Every
// report line was written out as it was found.
[[noreturn]] void end_run(const char* why)
{
    console_write_out();
    write_all("gavrel: ");
    write_all(archive_read);
    write_all(": ");
    write_all(why);
    write_all("\n");
    _exit(2);
}

void on_processor_signal(int)
{
    // The first one asks the readers to stop; the library may not come back.
    if (++processor_signals > RUN_PROCESSOR_GRACE_SECONDS) end_run(PROCESSOR_BOUND_REACHED);
}

void on_memory_short() { end_run(OUT_OF_MEMORY); }

void on_exit_inside_library()
{
    if (library_calls > 0) end_run("the archive library gave up (out of memory): the rest is not read");
}

void lower_limit(int resource, rlim_t wanted)
{
    struct rlimit limit;
    if (getrlimit(resource, &limit) != 0) return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= wanted) return;
    limit.rlim_cur = limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted ? limit.rlim_max : wanted;
    setrlimit(resource, &limit);
}

}  // namespace

#if defined(SHADOW_MEMORY) && !defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
// Such a build can't take an address-space bound: AddressSanitizer's
// allocator stands in, failing allocations past about the same size.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:soft_rss_limit_mb=1536"; }
#endif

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
#ifndef SHADOW_MEMORY
    lower_limit(RLIMIT_AS, rlim_t(RUN_ADDRESS_SPACE_LIMIT));
#endif
    struct sigaction action = {};
    action.sa_handler = on_processor_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXCPU, &action, nullptr);
    // At the hard bound the kernel kills the run: the grace ends before it.
    struct rlimit processor;
    rlim_t seconds = RUN_PROCESSOR_SECONDS_LIMIT;
    if (getrlimit(RLIMIT_CPU, &processor) == 0 && processor.rlim_max != RLIM_INFINITY &&
        processor.rlim_max < seconds + RUN_PROCESSOR_GRACE_SECONDS + 1)
        seconds = processor.rlim_max > RUN_PROCESSOR_GRACE_SECONDS + 1 ? processor.rlim_max - RUN_PROCESSOR_GRACE_SECONDS - 1 : 1;
    lower_limit(RLIMIT_CPU, seconds);
    std::set_new_handler(on_memory_short);
    atexit(on_exit_inside_library);
}

bool processor_bound_reached() { return processor_signals > 0; }

void name_archive_read(const std::string& key)
{
    const std::string shown = printable(host_form(key));
    size_t size = shown.size() < sizeof archive_read - 1 ? shown.size() : sizeof archive_read - 1;
    memcpy(archive_read, shown.data(), size);
    archive_read[size] = 0;
}

LibraryCall::LibraryCall() { library_calls++; }
LibraryCall::~LibraryCall() { library_calls--; }
