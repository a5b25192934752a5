// The pool that looks at files ahead of the walk. Two kinds of work:
// - a folder the walk is in: each of its entries carries a state (not
//   taken, taken by a thread, or a verdict); threads take entries in the
//   search order, the newest folder first (the walk is in it), and the
//   walk takes an entry no thread has reached and looks at it itself, so
//   it never waits for a thread that has not begun;
// - a subfolder of such a folder, before the walk gets there: a thread
//   reads it and looks at its files, and keeps the names of the plain
//   ones for the walk to find when it enters that very folder (the same
//   device and inode), so folders of a few files are looked at ahead too.
#include "file_probes.h"

#include <dirent.h>
#include <fcntl.h>
#include <liburing.h>
#include <sched.h>
#include <time.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../platform.h"
#include "archive_tree.h"
#include "folders.h"
#include "searches.h"

namespace {

enum : uint8_t { NOT_TAKEN, TAKEN, PLAIN, LOOK_AGAIN, ARCHIVE, ARCHIVE_SENT };

// A run with fewer files than this is over before threads could pay.
constexpr uint32_t FILES_BEFORE_THREADS = 256;
// A folder with fewer entries than this is looked at by the walk alone,
// or ahead of it: waking the threads for it costs more than they save.
constexpr uint32_t ENTRIES_FOR_THREADS = 64;
// Names of plain files kept for folders the walk has not entered yet;
// past this, the threads wait for the walk to catch up.
constexpr long NAMES_AHEAD_LIMIT = 1 << 16;

struct Batch {
    const Listing* folder;
    uint32_t size;
    std::unique_ptr<std::atomic<uint8_t>[]> states;
    std::atomic<uint32_t> next{2};  // "." and ".." are never looked at
    std::atomic<int> looking{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> archives_to_read{0};  // entries whose verdict is ARCHIVE
    Batch(const Listing& listing) : folder(&listing), size(listing.shown), states(new std::atomic<uint8_t>[listing.shown])
    {
        for (uint32_t i = 0; i < size; i++) states[i].store(NOT_TAKEN, std::memory_order_relaxed);
    }
};

// A subfolder looked at before the walk enters it.
struct Ahead {
    std::string name;  // its host name in the parent
    enum : int { WAITING, TAKEN_AHEAD, DONE, ABANDONED };
    std::atomic<int> state{WAITING};
    dev_t device = 0;
    ino_t inode = 0;
    // The plain files' host names, each ending in a zero byte, and where
    // each starts, in byte order: a few bytes a name beside the name.
    std::string plain_names;
    std::vector<uint32_t> plain;
    bool is_plain(const char* name) const
    {
        size_t low = 0, high = plain.size();
        while (low < high) {
            size_t middle = (low + high) / 2;
            int order = strcmp(plain_names.data() + plain[middle], name);
            if (order == 0) return true;
            if (order < 0) low = middle + 1;
            else high = middle;
        }
        return false;
    }
    std::atomic<bool> unwanted{false};  // the walk went in before it was done
};

// The subfolders of one folder on the walk's way, in its search order.
struct AheadGroup {
    const Listing* parent;
    std::vector<std::shared_ptr<Ahead>> folders;
    size_t next = 0;  // under the pool's lock
    size_t walk_at = 0;  // where the walk looks for the next one it enters
    std::atomic<int> looking{0};
};

uint8_t verdict_of(int look) { return look == 0 ? PLAIN : look == 1 ? ARCHIVE : LOOK_AGAIN; }

// The entry's verdict, opened as every look at a file of the upload opens
// it; one that can't be opened so the walk looks at again. `regular`: the
// folder's listing says the entry is a regular file.
uint8_t look_at_name(int folder_fd, const char* name, bool regular = false)
{
    int64_t size = 0;
    int fd = open_regular_at(folder_fd, name, &size, regular);
    if (fd < 0) return LOOK_AGAIN;
    int look = archive_file_look(fd, size);
    close(fd);
    return verdict_of(look);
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
// Only the files of a folder the walk is in go in batches: a subfolder
// looked at ahead is mostly a few files, and one finished as a batch is
// given up whole when the walk gets there first, so the threads fall
// behind it (measured slower on two processors; no faster on seven).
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
    void look(int folder_fd, const char* const* names, const bool* listed_regular, uint32_t count, uint8_t* verdicts)
    {
        struct stat seen[BATCH];
        bool to_open[BATCH];
        uint32_t wanted = 0;
        for (uint32_t i = 0; i < count; i++) {
            verdicts[i] = LOOK_AGAIN;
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
                verdicts[i] = PLAIN;  // nothing to read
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
            verdicts[i] = verdict_of(results[i] >= 0 ? archive_file_look_read(fds[i], sizes[i], head_of(i), size_t(results[i]))
                                                     : archive_file_look(fds[i], sizes[i]));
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

uint8_t look_at(const Listing& folder, int folder_fd, const Entry& entry)
{
    if (entry.attrib & ATTRIB_DIRECTORY) return LOOK_AGAIN;
    return look_at_name(folder_fd, folder.host_of(entry));
}

// Reads the subfolder `ahead` names in the folder open as `parent_fd`
// and keeps its plain files' names; the count kept goes on `kept`.
void look_ahead(Ahead& ahead, int parent_fd, std::atomic<long>& kept, const std::atomic<bool>& pausing,
                const std::atomic<bool>& unwanted)
{
    int fd = openat(parent_fd, ahead.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat folder;
    if (fstat(fd, &folder) == 0) {
        ahead.device = folder.st_dev;
        ahead.inode = folder.st_ino;
        alignas(struct dirent64) char block[HOST_ENTRIES_BLOCK];
        each_host_entry(fd, block, [&](const char* name, unsigned char type) {
            if (pausing.load(std::memory_order_relaxed) || unwanted.load(std::memory_order_relaxed)) return false;
            // An archive too is looked at again by the walk.
            if (type == DT_DIR || look_at_name(fd, name, type == DT_REG) != PLAIN) return true;
            ahead.plain.push_back(uint32_t(ahead.plain_names.size()));
            ahead.plain_names.append(name, strlen(name) + 1);
            return true;
        });
        // A look cut short keeps what it has: each name kept was looked at.
        const char* names = ahead.plain_names.data();
        std::sort(ahead.plain.begin(), ahead.plain.end(),
                  [names](uint32_t a, uint32_t b) { return strcmp(names + a, names + b) < 0; });
    }
    close(fd);
    kept += long(ahead.plain.size());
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

    void add(const Listing& folder, const Listing* parent, const char* name)
    {
        if (jobs == 0) {
            jobs = probe_jobs();
            const char* asked = getenv("GAVREL_JOBS");
            jobs_asked = asked != nullptr && *asked != 0;
        }
        if (jobs <= 1 || ending) return;
        files_seen += folder.shown;
        std::shared_ptr<Ahead> ahead = parent != nullptr ? take_ahead(*parent, name) : nullptr;
        // Threads asked for by number start at once, even for a few files.
        bool threads_pay = files_seen >= FILES_BEFORE_THREADS || jobs_asked;
        std::shared_ptr<Batch> batch;
        if (ahead != nullptr || (threads_pay && folder.shown >= ENTRIES_FOR_THREADS)) {
            batch = std::make_shared<Batch>(folder);
            if (ahead != nullptr) take_verdicts(*batch, *ahead);
            walk_batches.push_back(batch);
        }
        std::shared_ptr<AheadGroup> group = threads_pay ? subfolders_of(folder) : nullptr;
        // One subfolder alone the walk enters at once: waking the threads
        // for it costs more than it saves (a chain of folders).
        if (group != nullptr && group->folders.size() < 2) group = nullptr;
        if (group != nullptr) walk_groups.push_back(group);
        if (!threads_pay || (group == nullptr && (batch == nullptr || folder.shown < ENTRIES_FOR_THREADS))) return;
        std::lock_guard<std::mutex> hold(lock);
        if (batch != nullptr && folder.shown >= ENTRIES_FOR_THREADS) batches.push_back(batch);
        if (group != nullptr) groups.push_back(group);
        if (threads.empty()) fetching = can_fetch_descriptors();
        while (int(threads.size()) < jobs) threads.emplace_back([this] { work(); });
        wake.notify_all();
    }

    // Holds every thread where it holds no lock, until resume().
    void pause()
    {
        std::unique_lock<std::mutex> hold(lock);
        pausing.store(true);
        wake.notify_all();
        all_parked.wait(hold, [this] { return parked == int(threads.size()); });
    }

    void resume()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            pausing.store(false);
        }
        wake.notify_all();
    }

    void remove(const Listing& folder)
    {
        std::shared_ptr<Batch> batch;
        std::shared_ptr<AheadGroup> group;
        for (auto it = walk_batches.begin(); it != walk_batches.end(); ++it) {
            if ((*it)->folder == &folder) {
                batch = *it;
                walk_batches.erase(it);
                break;
            }
        }
        for (auto it = walk_groups.begin(); it != walk_groups.end(); ++it) {
            if ((*it)->parent == &folder) {
                group = *it;
                walk_groups.erase(it);
                break;
            }
        }
        if (batch == nullptr && group == nullptr) return;
        {
            std::lock_guard<std::mutex> hold(lock);
            for (auto it = batches.begin(); it != batches.end(); ++it) {
                if (*it == batch) {
                    batches.erase(it);
                    break;
                }
            }
            for (auto it = groups.begin(); it != groups.end(); ++it) {
                if (*it == group) {
                    groups.erase(it);
                    break;
                }
            }
        }
        if (batch != nullptr) {
            batch->stopped.store(true);
            wait_until([&] { return batch->looking.load() == 0; });
        }
        if (group != nullptr) {
            for (auto& ahead : group->folders) {
                int state = Ahead::WAITING;
                ahead->state.compare_exchange_strong(state, Ahead::ABANDONED);
            }
            wait_until([&] { return group->looking.load() == 0; });
            for (auto& ahead : group->folders) {
                if (ahead->state.load() == Ahead::DONE) names_ahead -= long(ahead->plain.size());
            }
        }
    }

    // Whether the file at `position` was seen to be an archive this build
    // reads and not yet given out: true once.
    bool archive_to_read(const Listing& folder, uint32_t position)
    {
        Batch* batch = batch_of(folder);
        if (batch == nullptr || position >= batch->size) return false;
        uint8_t state = ARCHIVE;
        if (!batch->states[position].compare_exchange_strong(state, ARCHIVE_SENT)) return false;
        batch->archives_to_read--;
        return true;
    }

    // Whether the folder has archives not yet given out: a folder of plain
    // files costs the walk no search ahead.
    bool archives_waiting(const Listing& folder)
    {
        Batch* batch = batch_of(folder);
        return batch != nullptr && batch->archives_to_read.load() > 0;
    }

    // The walk asks about the newest folders: they stand at the end.
    Batch* batch_of(const Listing& folder)
    {
        for (auto it = walk_batches.rbegin(); it != walk_batches.rend(); ++it) {
            if ((*it)->folder == &folder) return it->get();
        }
        return nullptr;
    }

    bool plain(const Listing& folder, uint32_t position)
    {
        Batch* batch = batch_of(folder);
        if (batch == nullptr || position >= batch->size) return false;
        uint8_t state = NOT_TAKEN;
        if (batch->states[position].compare_exchange_strong(state, LOOK_AGAIN)) return false;
        wait_until([&] { return (state = batch->states[position].load()) != TAKEN; });
        // An archive the walk reaches before it was given out is read in turn.
        if (state == ARCHIVE && batch->states[position].compare_exchange_strong(state, ARCHIVE_SENT))
            batch->archives_to_read--;
        return state == PLAIN;
    }

private:
    // The walk waits for a thread asleep, not spinning: on a machine of
    // two processors a spinning walk would take one of them from the
    // threads. Each thread wakes it after each piece of work it finishes
    // while the walk waits.
    template <typename Done>
    void wait_until(Done done)
    {
        for (int spin = 0; spin < 64; spin++) {
            if (done()) return;
        }
        for (;;) {
            int seen = progress.load();
            walk_waiting.store(1);
            if (done()) break;
            struct timespec most = {0, 1000000};  // a wake lost is a millisecond lost
            syscall(SYS_futex, reinterpret_cast<int*>(&progress), FUTEX_WAIT_PRIVATE, seen, &most, nullptr, 0);
        }
        walk_waiting.store(0);
    }

    void wake_walk()
    {
        if (walk_waiting.load() == 0) return;
        progress.fetch_add(1);
        syscall(SYS_futex, reinterpret_cast<int*>(&progress), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    // The look ahead at the subfolder `name` of `parent`, now the walk
    // enters it: nullptr when none was made or none is done. One not done
    // is left to its thread and not waited for: the walk looks itself, as
    // fast as waiting would be, and a chain of single folders never waits
    // for a thread's waking.
    std::shared_ptr<Ahead> take_ahead(const Listing& parent, const char* name)
    {
        if (name == nullptr) return nullptr;
        for (auto& group : walk_groups) {
            if (group->parent != &parent) continue;
            // The walk enters the subfolders in the order they were given.
            const size_t count = group->folders.size();
            for (size_t step = 0; step < count; step++) {
                size_t at = (group->walk_at + step) % count;
                std::shared_ptr<Ahead>& ahead = group->folders[at];
                if (ahead->name != name) continue;
                group->walk_at = at + 1;
                int state = Ahead::WAITING;
                if (ahead->state.compare_exchange_strong(state, Ahead::ABANDONED)) return nullptr;
                state = Ahead::DONE;
                if (!ahead->state.compare_exchange_strong(state, Ahead::ABANDONED)) {
                    ahead->unwanted.store(true);
                    return nullptr;
                }
                // Consumed: its names no longer count as kept ahead.
                names_ahead -= long(ahead->plain.size());
                return ahead;
            }
            return nullptr;
        }
        return nullptr;
    }

    // A folder read ahead gives its verdicts only when it is the folder
    // the walk entered, not one put in its place since.
    static void take_verdicts(Batch& batch, const Ahead& ahead)
    {
        struct stat folder;
        if (fstat(batch.folder->fd, &folder) != 0 || folder.st_dev != ahead.device || folder.st_ino != ahead.inode) return;
        for (uint32_t position = 2; position < batch.size; position++) {
            const Entry& entry = batch.folder->shown_at(position);
            if (!(entry.attrib & ATTRIB_DIRECTORY) && ahead.is_plain(batch.folder->host_of(entry)))
                batch.states[position].store(PLAIN, std::memory_order_relaxed);
        }
    }

    static std::shared_ptr<AheadGroup> subfolders_of(const Listing& folder)
    {
        std::shared_ptr<AheadGroup> group;
        for (uint32_t position = 2; position < folder.shown; position++) {
            const Entry& entry = folder.shown_at(position);
            // The search order holds the subfolders first.
            if (entry.attrib != ATTRIB_DIRECTORY) break;
            if (group == nullptr) {
                group = std::make_shared<AheadGroup>();
                group->parent = &folder;
            }
            auto ahead = std::make_shared<Ahead>();
            ahead->name = folder.host_of(entry);
            group->folders.push_back(ahead);
        }
        return group;
    }

    // The process's descriptor for the thread to fetch from, or
    // SHARED_TABLE where the kernel (or a container's filter) gives no
    // table of its own or nothing to fetch with: the thread then uses the
    // process's table.
    static constexpr int SHARED_TABLE = -2;
    static void close_from(int first, int last)
    {
        if (first > last) return;
        if (close_range(unsigned(first), unsigned(last), 0) == 0) return;
        for (int fd = first; fd <= last && fd < 65536; fd++) close(fd);
    }
    // Whether descriptors can be fetched from the process's table, asked
    // once on the walk's thread before any thread starts.
    static bool can_fetch_descriptors()
    {
        int process = int(syscall(SYS_pidfd_open, getpid(), 0));
        if (process < 0) return false;
        int fetched = int(syscall(SYS_pidfd_getfd, process, process, 0));
        if (fetched >= 0) close(fetched);
        close(process);
        return fetched >= 0;
    }

    int own_descriptor_table()
    {
        if (!fetching || unshare(CLONE_FILES) != 0) return SHARED_TABLE;
        // Only what it opens itself: a copy of another descriptor (the
        // reader's socket) would keep that file open.
        close_from(3, 0x7FFFFFFF);
        return int(syscall(SYS_pidfd_open, getpid(), 0));
    }

    // The folder's descriptor in the thread's table; -1 when there is none.
    static int folder_descriptor(int process, const Listing& folder)
    {
        if (process == SHARED_TABLE) return folder.fd;
        return int(syscall(SYS_pidfd_getfd, process, folder.fd, 0));
    }

    // The next work, under the lock: the newest folder's files first, then
    // the subfolders of the newest folder, within the names kept ahead.
    bool next_work(std::shared_ptr<Batch>& batch, std::shared_ptr<AheadGroup>& group, std::shared_ptr<Ahead>& ahead)
    {
        for (auto it = batches.rbegin(); it != batches.rend(); ++it) {
            if ((*it)->next.load() < (*it)->size) {
                batch = *it;
                batch->looking++;
                return true;
            }
        }
        if (names_ahead.load() > NAMES_AHEAD_LIMIT) return false;
        for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
            AheadGroup& candidate = **it;
            while (candidate.next < candidate.folders.size()) {
                auto& folder = candidate.folders[candidate.next++];
                int state = Ahead::WAITING;
                if (folder->state.compare_exchange_strong(state, Ahead::TAKEN_AHEAD)) {
                    group = *it;
                    ahead = folder;
                    group->looking++;
                    return true;
                }
            }
        }
        return false;
    }

    void work()
    {
        int process = own_descriptor_table();
        BatchedLooks looks;  // in the thread's own table, where its folders are
        for (;;) {
            std::shared_ptr<Batch> batch;
            std::shared_ptr<AheadGroup> group;
            std::shared_ptr<Ahead> ahead;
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
                    if (next_work(batch, group, ahead)) break;
                    wake.wait(hold);
                }
            }
            if (batch != nullptr) {
                int folder_fd = folder_descriptor(process, *batch->folder);
                if (folder_fd >= 0) look_through(*batch, folder_fd, looks);
                else batch->next.store(batch->size);  // the walk looks at the rest itself
                if (process >= 0 && folder_fd >= 0) close(folder_fd);
                batch->looking--;
                wake_walk();
                continue;
            }
            int parent_fd = folder_descriptor(process, *group->parent);
            if (parent_fd >= 0) look_ahead(*ahead, parent_fd, names_ahead, pausing, ahead->unwanted);
            if (process >= 0 && parent_fd >= 0) close(parent_fd);
            int taken = Ahead::TAKEN_AHEAD;
            if (ahead->unwanted.load() || parent_fd < 0) {
                ahead->state.store(Ahead::ABANDONED);
                names_ahead -= long(ahead->plain.size());
                ahead->plain.clear();
                ahead->plain_names.clear();
            } else if (!ahead->state.compare_exchange_strong(taken, Ahead::DONE)) {
                names_ahead -= long(ahead->plain.size());
            }
            group->looking--;
            wake_walk();
        }
    }

    // Looks at entries of the batch until it is done, stopped, or a newer
    // folder came (the walk went into it).
    void look_through(Batch& batch, int folder_fd, BatchedLooks& looks)
    {
        const size_t seen_batches = batch_count();
        if (looks.usable()) {
            look_through_in_batches(batch, folder_fd, looks, seen_batches);
            return;
        }
        while (!batch.stopped.load(std::memory_order_relaxed) && !pausing.load(std::memory_order_relaxed)) {
            uint32_t position = batch.next.fetch_add(1);
            if (position >= batch.size) return;
            uint8_t state = NOT_TAKEN;
            if (!batch.states[position].compare_exchange_strong(state, TAKEN)) continue;
            uint8_t verdict = look_at(*batch.folder, folder_fd, batch.folder->shown_at(position));
            if (verdict == ARCHIVE) batch.archives_to_read++;
            batch.states[position].store(verdict);
            wake_walk();
            if ((position & 63) == 0 && batch_count() != seen_batches) return;
        }
    }

    void look_through_in_batches(Batch& batch, int folder_fd, BatchedLooks& looks, size_t seen_batches)
    {
        uint32_t positions[BatchedLooks::BATCH];
        const char* names[BatchedLooks::BATCH];
        const bool listed_regular[BatchedLooks::BATCH] = {};  // a folder's listing keeps no types
        uint8_t verdicts[BatchedLooks::BATCH];
        bool at_end = false;
        while (!at_end && !batch.stopped.load(std::memory_order_relaxed) && !pausing.load(std::memory_order_relaxed)) {
            uint32_t count = 0;
            while (count < BatchedLooks::BATCH) {
                uint32_t position = batch.next.fetch_add(1);
                if (position >= batch.size) {
                    at_end = true;
                    break;
                }
                uint8_t state = NOT_TAKEN;
                if (!batch.states[position].compare_exchange_strong(state, TAKEN)) continue;
                const Entry& entry = batch.folder->shown_at(position);
                if (entry.attrib & ATTRIB_DIRECTORY) {
                    batch.states[position].store(LOOK_AGAIN);
                    continue;
                }
                positions[count] = position;
                names[count++] = batch.folder->host_of(entry);
            }
            if (count > 0) looks.look(folder_fd, names, listed_regular, count, verdicts);
            for (uint32_t i = 0; i < count; i++) {
                if (verdicts[i] == ARCHIVE) batch.archives_to_read++;
                batch.states[positions[i]].store(verdicts[i]);
            }
            wake_walk();
            if (batch_count() != seen_batches) break;
        }
        looks.send_closes();
    }

    size_t batch_count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return batches.size();
    }

    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable all_parked;
    std::atomic<bool> pausing{false};  // also read by threads between files, without the lock
    int parked = 0;
    bool fetching = false;  // threads take tables of their own
    std::vector<std::shared_ptr<Batch>> batches;  // the threads', under the lock
    std::vector<std::shared_ptr<AheadGroup>> groups;
    std::vector<std::shared_ptr<Batch>> walk_batches;  // the walk's own copies
    std::vector<std::shared_ptr<AheadGroup>> walk_groups;
    std::atomic<long> names_ahead{0};
    std::atomic<int> walk_waiting{0};
    std::atomic<int> progress{0};  // the word the walk sleeps on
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

void probe_folder(const Listing& folder, const Listing* parent, const char* name) { pool.add(folder, parent, name); }

void end_probes() { pool.end(); }

void pause_probes() { pool.pause(); }

void resume_probes() { pool.resume(); }

void stop_probing(const Listing& folder) { pool.remove(folder); }

bool probed_archive(const Listing& folder, uint32_t position) { return pool.archive_to_read(folder, position); }

bool archives_probed(const Listing& folder) { return pool.archives_waiting(folder); }

bool probed_plain(const Listing& folder, uint32_t position) { return pool.plain(folder, position); }
