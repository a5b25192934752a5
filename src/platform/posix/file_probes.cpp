// The pool that looks at files ahead of the walk. Each folder's entries
// carry a state: not taken, taken by a thread, or a verdict. Threads take
// entries in the search order, the newest folder first (the walk is in
// it); the walk takes an entry no thread has reached and looks at it
// itself, so it never waits for a thread that has not begun.
#include "file_probes.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../platform.h"
#include "archive_tree.h"

namespace {

enum : uint8_t { NOT_TAKEN, TAKEN, PLAIN, LOOK_AGAIN };

// A run with fewer files than this is over before threads could pay.
constexpr uint32_t FILES_BEFORE_THREADS = 256;
// A folder with fewer entries than this is looked at by the walk alone:
// waking the threads costs more than they save.
constexpr uint32_t ENTRIES_FOR_THREADS = 64;

struct Batch {
    const Listing* folder;
    uint32_t size;
    std::unique_ptr<std::atomic<uint8_t>[]> states;
    std::atomic<uint32_t> next{2};  // "." and ".." are never looked at
    std::atomic<int> looking{0};
    std::atomic<bool> stopped{false};
    Batch(const Listing& listing) : folder(&listing), size(listing.shown), states(new std::atomic<uint8_t>[listing.shown])
    {
        for (uint32_t i = 0; i < size; i++) states[i].store(NOT_TAKEN, std::memory_order_relaxed);
    }
};

// The entry's verdict, by the calls open_upload_file makes: a regular
// file, opened without following a link or waiting on a pipe, is plain by
// its own bytes.
uint8_t look_at(const Listing& folder, int folder_fd, const Entry& entry)
{
    if (entry.attrib & ATTRIB_DIRECTORY) return LOOK_AGAIN;
    const char* name = folder.host_of(entry);
    struct stat seen;
    if (fstatat(folder_fd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return LOOK_AGAIN;
    // A link, a pipe, a device: listed, never read.
    if (!S_ISREG(seen.st_mode)) return PLAIN;
    int fd = openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return LOOK_AGAIN;
    struct stat opened;
    bool plain = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == seen.st_dev &&
                 opened.st_ino == seen.st_ino && archive_file_is_plain(fd, opened.st_size);
    close(fd);
    return plain ? PLAIN : LOOK_AGAIN;
}

class Pool {
public:
    void end()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            ending = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    }

    void add(const Listing& folder)
    {
        if (jobs == 0) {
            jobs = probe_jobs();
            const char* asked = getenv("GAVREL_JOBS");
            jobs_asked = asked != nullptr && *asked != 0;
        }
        if (jobs <= 1 || ending) return;
        files_seen += folder.shown;
        if (folder.shown < ENTRIES_FOR_THREADS) return;
        // Threads asked for by number start at once, even for a few files.
        if (files_seen < FILES_BEFORE_THREADS && !jobs_asked) return;
        auto batch = std::make_shared<Batch>(folder);
        walk_batches.push_back(batch);
        std::lock_guard<std::mutex> hold(lock);
        batches.push_back(batch);
        while (int(threads.size()) < jobs) threads.emplace_back([this] { work(); });
        wake.notify_all();
    }

    // Holds every thread where it holds no lock, until resume().
    void pause()
    {
        std::unique_lock<std::mutex> hold(lock);
        pausing = true;
        pausing_now.store(true);
        wake.notify_all();
        all_parked.wait(hold, [this] { return parked == int(threads.size()); });
    }

    void resume()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            pausing = false;
            pausing_now.store(false);
        }
        wake.notify_all();
    }

    void remove(const Listing& folder)
    {
        for (auto it = walk_batches.begin(); it != walk_batches.end(); ++it) {
            if ((*it)->folder == &folder) {
                walk_batches.erase(it);
                break;
            }
        }
        std::shared_ptr<Batch> batch;
        {
            std::lock_guard<std::mutex> hold(lock);
            for (auto it = batches.begin(); it != batches.end(); ++it) {
                if ((*it)->folder == &folder) {
                    batch = *it;
                    batches.erase(it);
                    break;
                }
            }
        }
        if (batch == nullptr) return;
        batch->stopped.store(true);
        while (batch->looking.load() > 0) sched_yield();
    }

    bool plain(const Listing& folder, uint32_t position)
    {
        Batch* batch = nullptr;
        // The walk asks about the newest folders: they stand at the end.
        for (auto it = walk_batches.rbegin(); it != walk_batches.rend() && batch == nullptr; ++it) {
            if ((*it)->folder == &folder) batch = it->get();
        }
        if (batch == nullptr || position >= batch->size) return false;
        uint8_t state = NOT_TAKEN;
        if (batch->states[position].compare_exchange_strong(state, LOOK_AGAIN)) return false;
        while ((state = batch->states[position].load(std::memory_order_acquire)) == TAKEN) sched_yield();
        return state == PLAIN;
    }

private:
    // Each thread opens and closes in a descriptor table of its own, so
    // the threads don't queue for the process's one; a folder's
    // descriptor is fetched into it from the process's table.
    // The process's descriptor for the thread to fetch from; SHARED_TABLE
    // where the kernel gives no table of its own, and -1 where the thread
    // has one but can fetch nothing into it (it then looks at nothing).
    static constexpr int SHARED_TABLE = -2;
    static int own_descriptor_table()
    {
        if (unshare(CLONE_FILES) != 0) return SHARED_TABLE;
        // Only what it opens itself: a copy of another descriptor (the
        // reader's socket) would keep that file open.
        if (close_range(3, ~0U, 0) != 0) {
            for (int fd = 3; fd < 65536; fd++) close(fd);
        }
        return int(syscall(SYS_pidfd_open, getpid(), 0));
    }

    void work()
    {
        int process = own_descriptor_table();
        for (;;) {
            std::shared_ptr<Batch> batch;
            {
                std::unique_lock<std::mutex> hold(lock);
                for (;;) {
                    if (ending) return;
                    if (pausing) {
                        parked++;
                        all_parked.notify_all();
                        wake.wait(hold, [this] { return !pausing || ending; });
                        parked--;
                        continue;
                    }
                    for (auto it = batches.rbegin(); it != batches.rend() && batch == nullptr; ++it) {
                        if ((*it)->next.load() < (*it)->size) batch = *it;
                    }
                    if (batch != nullptr) break;
                    wake.wait(hold);
                }
                batch->looking++;
            }
            // Without a table of its own, a thread uses the process's.
            int folder_fd = process == SHARED_TABLE ? batch->folder->fd
                            : process >= 0          ? int(syscall(SYS_pidfd_getfd, process, batch->folder->fd, 0))
                                                    : -1;
            if (folder_fd >= 0) look_through(*batch, folder_fd);
            else batch->next.store(batch->size);  // the walk looks at the rest itself
            if (process >= 0 && folder_fd >= 0) close(folder_fd);
            batch->looking--;
        }
    }

    // Looks at entries of the batch until it is done, stopped, or a newer
    // folder came (the walk went into it).
    void look_through(Batch& batch, int folder_fd)
    {
        const size_t seen_batches = batch_count();
        while (!batch.stopped.load(std::memory_order_relaxed) && !pausing_now.load(std::memory_order_relaxed)) {
            uint32_t position = batch.next.fetch_add(1);
            if (position >= batch.size) return;
            uint8_t state = NOT_TAKEN;
            if (!batch.states[position].compare_exchange_strong(state, TAKEN)) continue;
            uint8_t verdict = look_at(*batch.folder, folder_fd, batch.folder->shown_at(position));
            batch.states[position].store(verdict, std::memory_order_release);
            if ((position & 63) == 0 && batch_count() != seen_batches) return;
        }
    }

    size_t batch_count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return batches.size();
    }

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable all_parked;
    bool pausing = false;
    std::atomic<bool> pausing_now{false};  // read by threads between files
    int parked = 0;
    std::vector<std::shared_ptr<Batch>> batches;  // the threads', under the lock
    std::vector<std::shared_ptr<Batch>> walk_batches;  // the walk's own copy
    std::vector<std::thread> threads;
    bool ending = false;
    int jobs = 0;
    bool jobs_asked = false;
    uint64_t files_seen = 0;
};

// Made once and never destroyed: the walk's folders, which its threads
// read, are destroyed at the exit in an order of their own.
Pool& pool = *new Pool;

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

int probe_jobs()
{
    const char* asked = getenv("GAVREL_JOBS");
    int jobs = 0;
    if (asked != nullptr && *asked != 0) {
        jobs = atoi(asked);
    } else {
        cpu_set_t set;
        jobs = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        int quota = quota_processors();
        if (quota > 0 && quota < jobs) jobs = quota;
    }
    if (jobs < 1) jobs = 1;
    return jobs < PROBE_THREADS_LIMIT ? jobs : PROBE_THREADS_LIMIT;
}

void probe_folder(const Listing& folder) { pool.add(folder); }

void end_probes() { pool.end(); }

void pause_probes() { pool.pause(); }

void resume_probes() { pool.resume(); }

void stop_probing(const Listing& folder) { pool.remove(folder); }

bool probed_plain(const Listing& folder, uint32_t position) { return pool.plain(folder, position); }
