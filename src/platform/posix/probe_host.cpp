// The look at files ahead of the walk on Linux. Each thread takes a
// descriptor table of its own where the kernel lets it (threads that share
// one wait on its lock), and fetches the walk's folders into it.
#include "../searches/probe_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive_tree.h"
#include "folders.h"
#include "listing.h"
#include "searches.h"

namespace {

// A thread that has no table of its own, where the kernel (or a
// container's filter) gives none or nothing to fetch with: it uses the
// process's.
constexpr intptr_t SHARED_TABLE = -2;
bool fetching = false;  // threads take tables of their own

void close_from(int first, int last)
{
    if (first > last) return;
    if (close_range(unsigned(first), unsigned(last), 0) == 0) return;
    for (int fd = first; fd <= last && fd < 65536; fd++) close(fd);
}

// Whether descriptors can be fetched from the process's table.
bool can_fetch_descriptors()
{
    int process = int(syscall(SYS_pidfd_open, getpid(), 0));
    if (process < 0) return false;
    int fetched = int(syscall(SYS_pidfd_getfd, process, process, 0));
    if (fetched >= 0) close(fetched);
    close(process);
    return fetched >= 0;
}

int look_at_name(int folder_fd, const char* name, bool regular)
{
    int64_t size = 0;
    int fd = open_regular_at(folder_fd, name, &size, regular);
    if (fd < 0) return -1;
    int look = -1;
    try {
        look = archive_file_look(fd, size);
    } catch (const std::bad_alloc&) {
        // Out of memory: the walk looks at it itself.
    }
    close(fd);
    return look;
}

// The processors of the CPU quota, when the cgroup sets one.
int quota_processors()
{
    FILE* file = fopen("/sys/fs/cgroup/cpu.max", "re");
    if (file == nullptr) return 0;
    char quota[32] = {};
    long long period = 0;
    int got = fscanf(file, "%31s %lld", quota, &period);
    fclose(file);
    if (got != 2 || strcmp(quota, "max") == 0 || period <= 0) return 0;
    long long processors = (atoll(quota) + period - 1) / period;
    return processors > 0 ? int(processors) : 0;
}

}  // namespace

// Its affinity and its CPU quota.
int host_processors()
{
    cpu_set_t set;
    int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    int quota = quota_processors();
    return quota > 0 && quota < processors ? quota : processors;
}

void probe_threads_starting() { fetching = can_fetch_descriptors(); }

intptr_t probe_thread_begins()
{
    if (!fetching || unshare(CLONE_FILES) != 0) return SHARED_TABLE;
    // Only what it opens itself: a copy of another descriptor (the
    // reader's socket) would keep that file open.
    close_from(3, 0x7FFFFFFF);
    return intptr_t(syscall(SYS_pidfd_open, getpid(), 0));
}

// The folder's descriptor in the thread's table.
intptr_t probe_open_folder(intptr_t thread, const void* host)
{
    const Listing& folder = *static_cast<const Listing*>(host);
    if (thread == SHARED_TABLE) return folder.fd;
    intptr_t fd = intptr_t(syscall(SYS_pidfd_getfd, int(thread), folder.fd, 0));
    return fd >= 0 ? fd : NO_PROBE_FOLDER;
}

void probe_close_folder(intptr_t thread, intptr_t folder)
{
    if (thread != SHARED_TABLE && folder >= 0) close(int(folder));
}

int probe_file(intptr_t folder, const void*, const char* name) { return look_at_name(int(folder), name, false); }

bool probe_subfolder(intptr_t parent, const char* name, FolderIdentity& identity, const std::function<bool()>& go_on,
                     const std::function<void(const char*)>& plain)
{
    int fd = openat(int(parent), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat folder;
    bool read = fstat(fd, &folder) == 0;
    if (read) {
        identity.volume = uint64_t(folder.st_dev);
        identity.file = uint64_t(folder.st_ino);
        alignas(struct dirent64) char block[HOST_ENTRIES_BLOCK];
        each_host_entry(fd, block, [&](const char* entry, unsigned char type) {
            if (!go_on()) return false;
            // An archive too is looked at again by the walk.
            if (type != DT_DIR && look_at_name(fd, entry, type == DT_REG) == 0) plain(entry);
            return true;
        });
    }
    close(fd);
    return read;
}

bool probe_folder_identity(const void* host, FolderIdentity& identity)
{
    struct stat folder;
    if (fstat(static_cast<const Listing*>(host)->fd, &folder) != 0) return false;
    identity.volume = uint64_t(folder.st_dev);
    identity.file = uint64_t(folder.st_ino);
    return true;
}

void probe_sleep(std::atomic<int>& word, int seen)
{
    struct timespec most = {0, 1000000};
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, seen, &most, nullptr, 0);
}

void probe_wake(std::atomic<int>& word)
{
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
