// The run's bounds of address space and processor time on Linux: resource
// limits, with SIGXCPU each second past the time bound.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "console.h"
#include "failure.h"
#include "run_limits.h"

// Sanitizers reserve terabytes of address space for their shadow memory.
#if defined(__SANITIZE_ADDRESS__)
#define SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#define SHADOW_MEMORY 1
#endif
#endif

namespace {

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

void on_processor_signal(int) { processor_second_passed(); }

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

void host_end_run(const char* line)
{
    console_write_out();
    write_all(line);
    write_all("\n");
    remove_file_left_empty();
    _exit(2);
}

namespace {
// What the process held before its reading began: a reader process is
// forked with the scanner's mappings (its folders, its threads' stacks).
unsigned long long address_space_held = 0;
}  // namespace

void host_count_address_space_held()
{
    FILE* statm = fopen("/proc/self/statm", "re");
    if (statm == nullptr) return;
    unsigned long long pages = 0;
    if (fscanf(statm, "%llu", &pages) == 1) address_space_held = pages * (unsigned long long)sysconf(_SC_PAGESIZE);
    fclose(statm);
}

void host_limit_run()
{
#ifndef SHADOW_MEMORY
    // The bound is on what reading takes, beyond what was held before it.
    lower_limit(RLIMIT_AS, rlim_t(RUN_ADDRESS_SPACE_LIMIT + address_space_held));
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
}
