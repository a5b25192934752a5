// The run's bounds of memory and processor time on Windows: the program's
// own allocator counts the heap it holds, and a watcher thread counts its
// processor time, as Linux's SIGXCPU does.
#include <windows.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "console.h"
#include "failure.h"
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

// The heap the run holds, counted by the allocator below, and whether the
// bound on it is set. Windows' own bound on a job's memory is not kept by
// every host that runs gavrel.exe (Wine ignores it), and a count here
// makes an allocation past the bound fail as it does on Linux, where the
// library sees it fail and says so.
std::atomic<long long> heap_in_use(0);
std::atomic<bool> heap_bounded(false);

bool room_for(size_t size)
{
    return !heap_bounded || heap_in_use.load() + (long long)size <= RUN_ADDRESS_SPACE_LIMIT;
}

void count_in(void* block)
{
    if (block != nullptr) heap_in_use += (long long)_msize(block);
}

// A block the C runtime made itself (_strdup) is given back here too
// without having been counted: the count never goes below nothing.
void count_out(void* block)
{
    if (block == nullptr) return;
    long long size = (long long)_msize(block);
    long long now = heap_in_use.load();
    while (!heap_in_use.compare_exchange_weak(now, now > size ? now - size : 0)) {
    }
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
    remove_file_left_empty();
    // At once, from whichever thread: the library may hold a lock of the
    // C runtime that an orderly exit would wait for.
    TerminateProcess(GetCurrentProcess(), 2);
    for (;;) Sleep(INFINITE);
}

void host_limit_run()
{
    heap_bounded = true;
    HANDLE watcher = CreateThread(nullptr, 64 << 10, watch_processor_time, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (watcher != nullptr) CloseHandle(watcher);
}

// Every allocation of the program, libarchive's and the C++ library's
// included: the link hands malloc, calloc, realloc and free to these.
extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);

void* __wrap_malloc(size_t size)
{
    if (!room_for(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = __real_malloc(size);
    count_in(block);
    return block;
}

void* __wrap_calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) return __real_calloc(count, size);  // it fails on its own
    if (!room_for(count * size)) {
        errno = ENOMEM;
        return nullptr;
    }
    void* block = __real_calloc(count, size);
    count_in(block);
    return block;
}

void* __wrap_realloc(void* block, size_t size)
{
    size_t old = block != nullptr ? _msize(block) : 0;
    if (size > old && !room_for(size - old)) {
        errno = ENOMEM;
        return nullptr;
    }
    count_out(block);
    void* grown = __real_realloc(block, size);
    // A failed realloc leaves the block where it was.
    count_in(grown != nullptr || size == 0 ? grown : block);
    return grown;
}

void __wrap_free(void* block)
{
    count_out(block);
    __real_free(block);
}
}
