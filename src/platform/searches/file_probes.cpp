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

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../platform.h"
#include "probe_host.h"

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
    const void* host;  // the back end's own record of the folder
    uint32_t size;
    std::unique_ptr<std::atomic<uint8_t>[]> states;
    std::atomic<uint32_t> next{2};  // "." and ".." are never looked at
    std::atomic<int> looking{0};
    std::atomic<bool> stopped{false};
    std::atomic<int> archives_to_read{0};  // entries whose verdict is ARCHIVE
    Batch(const Listing& listing, const void* held)
        : folder(&listing), host(held), size(listing.shown), states(new std::atomic<uint8_t>[listing.shown])
    {
        for (uint32_t i = 0; i < size; i++) states[i].store(NOT_TAKEN, std::memory_order_relaxed);
    }
};

// A subfolder looked at before the walk enters it.
struct Ahead {
    std::string name;  // its host name in the parent
    enum : int { WAITING, TAKEN_AHEAD, DONE, ABANDONED };
    std::atomic<int> state{WAITING};
    FolderIdentity identity;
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
    const void* parent_host;
    std::vector<std::shared_ptr<Ahead>> folders;
    size_t next = 0;  // under the pool's lock
    size_t walk_at = 0;  // where the walk looks for the next one it enters
    std::atomic<int> looking{0};
};

// A look's answer as an entry's verdict: a file that can't be opened as
// a regular file the listing named the walk looks at again.
uint8_t verdict_of(int look) { return look == 0 ? PLAIN : look == 1 ? ARCHIVE : LOOK_AGAIN; }

uint8_t look_at(const Batch& batch, intptr_t folder, const Entry& entry)
{
    if (entry.attrib & ATTRIB_DIRECTORY) return LOOK_AGAIN;
    try {
        return verdict_of(probe_file(folder, batch.host, batch.folder->host_of(entry)));
    } catch (const std::bad_alloc&) {
        return LOOK_AGAIN;  // the walk looks at it, at the heap's bound, itself
    }
}

// Reads the subfolder `ahead` names in the folder the thread opened as
// `parent` and keeps its plain files' names; the count kept goes on `kept`.
void look_ahead(Ahead& ahead, intptr_t parent, std::atomic<long>& kept, const std::atomic<bool>& pausing,
                const std::atomic<bool>& unwanted)
{
    bool read = false;
    // A heap at the run's bound (Windows counts every allocation) ends the
    // look ahead, not the run: the walk looks at that folder itself.
    try {
        read = probe_subfolder(
            parent, ahead.name.c_str(), ahead.identity,
            [&] { return !pausing.load(std::memory_order_relaxed) && !unwanted.load(std::memory_order_relaxed); },
            [&](const char* name) {
                ahead.plain.push_back(uint32_t(ahead.plain_names.size()));
                ahead.plain_names.append(name, strlen(name) + 1);
            });
    } catch (const std::bad_alloc&) {
        read = false;
    }
    if (read) {
        // A look cut short keeps what it has: each name kept was looked at.
        const char* names = ahead.plain_names.data();
        std::sort(ahead.plain.begin(), ahead.plain.end(),
                  [names](uint32_t a, uint32_t b) { return strcmp(names + a, names + b) < 0; });
    } else {
        ahead.plain.clear();
        ahead.plain_names.clear();
    }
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

    void add(const Listing& folder, const void* host, const Listing* parent, const char* name)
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
            batch = std::make_shared<Batch>(folder, host);
            if (ahead != nullptr) take_verdicts(*batch, *ahead);
            walk_batches.push_back(batch);
        }
        std::shared_ptr<AheadGroup> group = threads_pay ? subfolders_of(folder, host) : nullptr;
        // One subfolder alone the walk enters at once: waking the threads
        // for it costs more than it saves (a chain of folders).
        if (group != nullptr && group->folders.size() < 2) group = nullptr;
        if (group != nullptr) walk_groups.push_back(group);
        if (!threads_pay || (group == nullptr && (batch == nullptr || folder.shown < ENTRIES_FOR_THREADS))) return;
        std::lock_guard<std::mutex> hold(lock);
        if (batch != nullptr && folder.shown >= ENTRIES_FOR_THREADS) batches.push_back(batch);
        if (group != nullptr) groups.push_back(group);
        if (threads.empty()) probe_threads_starting();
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
            probe_sleep(progress, seen);
        }
        walk_waiting.store(0);
    }

    void wake_walk()
    {
        if (walk_waiting.load() == 0) return;
        progress.fetch_add(1);
        probe_wake(progress);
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
        FolderIdentity entered;
        if (!probe_folder_identity(batch.host, entered) || !(entered == ahead.identity)) return;
        for (uint32_t position = 2; position < batch.size; position++) {
            const Entry& entry = batch.folder->shown_at(position);
            if (!(entry.attrib & ATTRIB_DIRECTORY) && ahead.is_plain(batch.folder->host_of(entry)))
                batch.states[position].store(PLAIN, std::memory_order_relaxed);
        }
    }

    static std::shared_ptr<AheadGroup> subfolders_of(const Listing& folder, const void* host)
    {
        std::shared_ptr<AheadGroup> group;
        for (uint32_t position = 2; position < folder.shown; position++) {
            const Entry& entry = folder.shown_at(position);
            // The search order holds the subfolders first.
            if (entry.attrib != ATTRIB_DIRECTORY) break;
            if (group == nullptr) {
                group = std::make_shared<AheadGroup>();
                group->parent = &folder;
                group->parent_host = host;
            }
            auto ahead = std::make_shared<Ahead>();
            ahead->name = folder.host_of(entry);
            group->folders.push_back(ahead);
        }
        return group;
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
        intptr_t thread = probe_thread_begins();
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
                intptr_t folder = probe_open_folder(thread, batch->host);
                if (folder != NO_PROBE_FOLDER) look_through(*batch, folder);
                else batch->next.store(batch->size);  // the walk looks at the rest itself
                probe_close_folder(thread, folder);
                batch->looking--;
                wake_walk();
                continue;
            }
            intptr_t parent = probe_open_folder(thread, group->parent_host);
            if (parent != NO_PROBE_FOLDER) look_ahead(*ahead, parent, names_ahead, pausing, ahead->unwanted);
            probe_close_folder(thread, parent);
            int taken = Ahead::TAKEN_AHEAD;
            if (ahead->unwanted.load() || parent == NO_PROBE_FOLDER) {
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
    void look_through(Batch& batch, intptr_t folder)
    {
        const size_t seen_batches = batch_count();
        if (look_through_in_batches(batch, folder, seen_batches)) return;
        while (!batch.stopped.load(std::memory_order_relaxed) && !pausing.load(std::memory_order_relaxed)) {
            uint32_t position = batch.next.fetch_add(1);
            if (position >= batch.size) return;
            uint8_t state = NOT_TAKEN;
            if (!batch.states[position].compare_exchange_strong(state, TAKEN)) continue;
            uint8_t verdict = look_at(batch, folder, batch.folder->shown_at(position));
            if (verdict == ARCHIVE) batch.archives_to_read++;
            batch.states[position].store(verdict);
            wake_walk();
            if ((position & 63) == 0 && batch_count() != seen_batches) return;
        }
    }

    // The files of `batch` a host's batch at a time; false where the host
    // looks at them one at a time.
    bool look_through_in_batches(Batch& batch, intptr_t folder, size_t seen_batches)
    {
        if (!probe_batches()) return false;
        uint32_t positions[PROBE_BATCH];
        const char* names[PROBE_BATCH];
        int looks[PROBE_BATCH];
        bool at_end = false;
        while (!at_end && !batch.stopped.load(std::memory_order_relaxed) && !pausing.load(std::memory_order_relaxed)) {
            uint32_t count = 0;
            while (count < PROBE_BATCH) {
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
            try {
                if (count > 0) probe_files(folder, names, count, looks);
            } catch (const std::bad_alloc&) {
                for (uint32_t i = 0; i < count; i++) looks[i] = -1;  // the walk looks at them itself
            }
            for (uint32_t i = 0; i < count; i++) {
                uint8_t verdict = verdict_of(looks[i]);
                if (verdict == ARCHIVE) batch.archives_to_read++;
                batch.states[positions[i]].store(verdict);
            }
            wake_walk();
            if (batch_count() != seen_batches) break;
        }
        probe_thread_idle();
        return true;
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

}  // namespace

int probe_jobs()
{
    const char* asked = getenv("GAVREL_JOBS");
    int jobs = 0;
    if (asked != nullptr && *asked != 0) {
        jobs = atoi(asked);
    } else {
        jobs = host_processors();
    }
    if (jobs < 1) jobs = 1;
    return jobs < PROBE_THREADS_LIMIT ? jobs : PROBE_THREADS_LIMIT;
}

void probe_folder(const Listing& folder, const void* host, const Listing* parent, const char* name)
{
    pool.add(folder, host, parent, name);
}

void end_probes() { pool.end(); }

void pause_probes() { pool.pause(); }

void resume_probes() { pool.resume(); }

void stop_probing(const Listing& folder) { pool.remove(folder); }

bool probed_archive(const Listing& folder, uint32_t position) { return pool.archive_to_read(folder, position); }

bool archives_probed(const Listing& folder) { return pool.archives_waiting(folder); }

bool probed_plain(const Listing& folder, uint32_t position) { return pool.plain(folder, position); }
