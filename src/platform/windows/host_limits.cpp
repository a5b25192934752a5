// The run's bounds of memory and processor time on Windows: a job object
// bounds the memory the process commits, and a watcher thread counts its
// processor time, as Linux's SIGXCPU does.
#include <windows.h>

#include <cstring>

#include "console.h"
#include "run_limits.h"

namespace {

void write_all(HANDLE out, const char* text, size_t size)
{
    while (size > 0) {
        DWORD wrote = 0;
        if (!WriteFile(out, text, DWORD(size), &wrote, nullptr) || wrote == 0) return;
        text += wrote;
        size -= wrote;
    }
}

// Commit is what Windows bounds; with the program and libarchive's
// largest dictionaries it stays far below the address-space bound.
void bound_memory()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    limits.ProcessMemoryLimit = SIZE_T(RUN_ADDRESS_SPACE_LIMIT);
    // A job the caller put the run in may bound it already; nesting adds ours.
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job, GetCurrentProcess()))
        CloseHandle(job);
}

uint64_t processor_time()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& time) { return uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime; };
    return ticks(kernel) + ticks(user);  // in 100 ns
}

DWORD WINAPI watch_processor_time(void*)
{
    const uint64_t bound = uint64_t(RUN_PROCESSOR_SECONDS_LIMIT) * 10000000;
    uint64_t next = bound;
    for (;;) {
        uint64_t used = processor_time();
        if (used >= next) {
            processor_second_passed();
            next = used + 10000000;
        }
        // Processor time grows at most as fast as the clock, times the cores.
        Sleep(used >= bound ? 1000 : DWORD((bound - used) / 10000 / 4 + 1));
    }
}

}  // namespace

void host_end_run(const char* line)
{
    console_write_out();
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    write_all(error, line, strlen(line));
    write_all(error, "\r\n", 2);
    // At once, from whichever thread: the library may hold a lock of the
    // C runtime that an orderly exit would wait for.
    TerminateProcess(GetCurrentProcess(), 2);
    for (;;) Sleep(INFINITE);
}

void host_limit_run()
{
    bound_memory();
    HANDLE watcher = CreateThread(nullptr, 64 << 10, watch_processor_time, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (watcher != nullptr) CloseHandle(watcher);
}
