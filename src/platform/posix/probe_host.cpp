// The look at files ahead of the walk on Linux. Each thread takes a
// descriptor table of its own where the kernel lets it (threads that share
// one wait on its lock), and fetches the walk's folders into it.
#include "../searches/probe_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <liburing.h>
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

// Looks at files a batch at a time through the kernel's io_uring, one ring
// a thread: the opens of a batch go in one call, the reads of the first
// bytes in a second, and the closes with the next batch. The same files
// are opened, checked and read as one look at a time does (an entry whose
// type the listing does not give is checked by its name first, each file
// opened is checked to be a regular file before it is read, one of size 0
// is never read); whatever else a look reads (the end of a file, a
// program's marks) it reads itself on the descriptor. Where the kernel
// refuses a ring (disabled, a container's filter), or GAVREL_IO_URING=0
// asks so, each file is looked at with plain calls.
class BatchedLooks {
public:
    static constexpr uint32_t BATCH = 32;

    BatchedLooks()
    {
        const char* asked = getenv("GAVREL_IO_URING");
        if (asked != nullptr && strcmp(asked, "0") == 0) return;
        // Only this thread submits, and it takes its completions itself
        // when it waits: the kernel interrupts it for none (6.1 and
        // later; older kernels take the ring as it always was).
        if (io_uring_queue_init(2 * BATCH, &ring, IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN) != 0 &&
            io_uring_queue_init(2 * BATCH, &ring, 0) != 0)
            return;
        // The reader processes forked later must not share the ring's memory.
        if (io_uring_ring_dontfork(&ring) != 0) {
            io_uring_queue_exit(&ring);
            return;
        }
        heads.reset(new unsigned char[BATCH * FILE_LOOK_HEAD_SIZE]);
        ready = true;
    }

    ~BatchedLooks()
    {
        if (!ready) return;
        send_closes();
        io_uring_queue_exit(&ring);
    }

    bool usable() const { return ready; }

    // Looks at the `count` (at most BATCH) files `names` names in the
    // folder open as `folder_fd`, each listed as a regular file where
    // `listed_regular` says so, and gives each its verdict.
    void look(int folder_fd, const char* const* names, const bool* listed_regular, uint32_t count, int* verdicts)
    {
        struct stat seen[BATCH];
        bool to_open[BATCH];
        uint32_t wanted = 0;
        for (uint32_t i = 0; i < count; i++) {
            verdicts[i] = -1;
            fds[i] = -1;
            results[i] = NOT_DONE;
            to_open[i] = listed_regular[i] ||
                         (fstatat(folder_fd, names[i], &seen[i], AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(seen[i].st_mode));
            if (!to_open[i] || next_entry() == nullptr) continue;
            io_uring_prep_openat(last, folder_fd, names[i], O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
            io_uring_sqe_set_data64(last, i);
            wanted++;
        }
        complete(wanted);
        wanted = 0;
        for (uint32_t i = 0; i < count; i++) {
            if (results[i] == NOT_DONE) {
                // The ring failed before it opened the file.
                if (to_open[i]) verdicts[i] = look_at_name(folder_fd, names[i], listed_regular[i]);
                continue;
            }
            if (results[i] < 0) continue;
            fds[i] = results[i];
            struct stat opened;
            if (fstat(fds[i], &opened) != 0 || !S_ISREG(opened.st_mode) ||
                (!listed_regular[i] && (opened.st_dev != seen[i].st_dev || opened.st_ino != seen[i].st_ino))) {
                close_later(i);
                continue;
            }
            sizes[i] = opened.st_size;
            results[i] = NOT_DONE;
            if (sizes[i] == 0) {
                verdicts[i] = 0;  // nothing to read
                close_later(i);
                continue;
            }
            if (next_entry() == nullptr) continue;
            io_uring_prep_read(last, fds[i], head_of(i), unsigned(FILE_LOOK_HEAD_SIZE), 0);
            io_uring_sqe_set_data64(last, i);
            wanted++;
        }
        complete(wanted);
        for (uint32_t i = 0; i < count; i++) {
            if (fds[i] < 0) continue;
            // A read the ring could not make (it failed, or the file's
            // system can't read without waiting) is made as it always is.
            verdicts[i] = results[i] >= 0 ? archive_file_look_read(fds[i], sizes[i], head_of(i), size_t(results[i]))
                                          : archive_file_look(fds[i], sizes[i]);
            close_later(i);
        }
    }

    // Hands the closes waiting to the kernel now: the thread is done for a while.
    void send_closes()
    {
        if (closing_count == 0) return;
        if (!ready || !submit()) close_here();
    }

private:
    static constexpr int32_t NOT_DONE = INT32_MIN;
    static constexpr uint64_t CLOSED = ~uint64_t(0);

    unsigned char* head_of(uint32_t i) { return heads.get() + size_t(i) * FILE_LOOK_HEAD_SIZE; }

    // The next submission entry, or nullptr once the ring failed. The
    // ring holds a batch's opens beside the closes of the batch before,
    // so a full one is only sent early.
    io_uring_sqe* next_entry()
    {
        last = ready ? io_uring_get_sqe(&ring) : nullptr;
        if (last == nullptr && ready && submit()) last = io_uring_get_sqe(&ring);
        return last;
    }

    void close_later(uint32_t i)
    {
        int fd = fds[i];
        fds[i] = -1;
        if (next_entry() == nullptr) {
            close(fd);
            return;
        }
        io_uring_prep_close(last, fd);
        io_uring_sqe_set_data64(last, CLOSED);
        closing[closing_count++] = fd;
    }

    // The descriptors of closes the kernel was never given.
    void close_here()
    {
        for (uint32_t c = 0; c < closing_count; c++) close(closing[c]);
        closing_count = 0;
    }

    bool submit()
    {
        int sent;
        do sent = io_uring_submit(&ring);
        while (sent == -EINTR);
        if (sent < 0) {
            ready = false;
            close_here();
            return false;
        }
        closing_count = 0;
        return true;
    }

    // Sends what waits and takes `wanted` results of this batch; closes
    // finished since are only taken off. A ring that fails is used no more.
    void complete(uint32_t wanted)
    {
        if (!ready || !submit()) return;
        while (wanted > 0) {
            io_uring_cqe* done = nullptr;
            int got = io_uring_wait_cqe(&ring, &done);
            if (got == -EINTR) continue;
            if (got < 0) {
                ready = false;
                return;
            }
            uint64_t tag = io_uring_cqe_get_data64(done);
            if (tag != CLOSED) {
                results[tag] = done->res;
                wanted--;
            }
            io_uring_cqe_seen(&ring, done);
        }
    }

    io_uring ring{};
    bool ready = false;
    io_uring_sqe* last = nullptr;
    std::unique_ptr<unsigned char[]> heads;
    int fds[BATCH];
    int64_t sizes[BATCH];
    int32_t results[BATCH];
    int closing[2 * BATCH];
    uint32_t closing_count = 0;
};

// Each thread's ring, made once it has its descriptor table.
BatchedLooks& thread_looks()
{
    static thread_local BatchedLooks looks;
    return looks;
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

bool probe_batches() { return thread_looks().usable(); }

void probe_files(intptr_t folder, const char* const* names, uint32_t count, int* looks)
{
    static_assert(PROBE_BATCH == BatchedLooks::BATCH, "a batch of the pool is one of the ring's");
    const bool listed_regular[BatchedLooks::BATCH] = {};  // a folder's listing keeps no types
    thread_looks().look(int(folder), names, listed_regular, count, looks);
}

void probe_thread_idle() { thread_looks().send_closes(); }
