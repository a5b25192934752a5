// The scanner's side of the wall on Linux: every call that would hand the
// upload's bytes to libarchive is sent to an archive reader process
// (reader_worker.cpp), forked when the first archive is read and again
// after one ends. What it answers is checked before it is trusted; a
// reader that dies, is killed, ends at a bound or breaks the protocol
// fails the one call, with a reason that names what happened.
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive_host.h"
#include "archive_run.h"
#include "archive_tree.h"
#include "reader_client.h"
#include "../searches/file_probes.h"
#include "host_text.h"
#include "library_wall.h"
#include "reader_protocol.h"
#include "reader_worker.h"
#include "run_limits.h"
#include "tree_transfer.h"

namespace {

ArchiveRun& run = archive_run;

// A member whose look ends a reader is left unread, and the archive read
// again without it; after this many, the archive can't be read.
constexpr int MEMBERS_LEFT_UNREAD_LIMIT = 8;
// A reader that sends nothing for this long is stuck: its processor time
// is bounded, so it waits for something that never comes.
constexpr int ANSWER_WAIT_MS = 10 * 60 * 1000;
// Memory a reader may hold, watched from here: the address-space bound
// ends a reader first, but where none can be set (a sanitized build, whose
// shadow memory takes terabytes of it) this one does.
constexpr long long READER_RESIDENT_LIMIT = 1536LL << 20;
// The most bytes of a member one answer carries.
constexpr uint32_t MEMBER_BYTES_PER_ANSWER = 1u << 20;

struct Reader {
    pid_t pid = -1;
    int socket = -1;
    unsigned generation = 0;  // one more for each reader started
    // Shared with the reader: the member it is looking into.
    volatile uint32_t* looked_into = nullptr;
};
// The reader every call goes to; more read archives ahead of the walk.
Reader main_reader;
constexpr int READERS_AHEAD_LIMIT = 16;
Reader readers_ahead[READERS_AHEAD_LIMIT];

// The page shared with the readers, a word for each.
volatile uint32_t* looked_into_page = nullptr;

// The member handles, each with the reader that opened it.
std::vector<std::pair<int, unsigned>> member_readers;

bool start_reader(Reader& reader, std::string& fault)
{
    if (reader.pid > 0) return true;
    if (looked_into_page == nullptr) {
        void* page = mmap(nullptr, sizeof(uint32_t) * (READERS_AHEAD_LIMIT + 1), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) {
            fault = std::string("the archive reader can't be started: ") + strerror(errno);
            return false;
        }
        looked_into_page = static_cast<volatile uint32_t*>(page);
        main_reader.looked_into = looked_into_page;
        for (int i = 0; i < READERS_AHEAD_LIMIT; i++) readers_ahead[i].looked_into = looked_into_page + i + 1;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        fault = std::string("the archive reader can't be started: ") + strerror(errno);
        return false;
    }
    // No thread of the scanner's holds a lock the reader would wait on.
    pause_probes();
    pid_t pid = fork();
    if (pid != 0) resume_probes();
    if (pid < 0) {
        fault = std::string("the archive reader can't be started: ") + strerror(errno);
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        close(pair[0]);
        run_archive_reader(pair[1], reader.looked_into);
    }
    close(pair[1]);
    reader.pid = pid;
    reader.socket = pair[0];
    reader.generation++;
    return true;
}

// Ends the reader, waiting for it to end of itself unless `kill_it`, and
// says how it ended.
std::string end_reader(Reader& reader, bool kill_it)
{
    if (reader.pid <= 0) return "the archive reader is gone";
    close(reader.socket);
    int status = 0;
    pid_t ended = 0;
    // A reader whose socket closed ends at once; one that lingers a second is ended.
    if (!kill_it) {
        int exited = int(syscall(SYS_pidfd_open, reader.pid, 0));
        if (exited >= 0) {
            struct pollfd watched = {exited, POLLIN, 0};
            while (poll(&watched, 1, 1000) < 0 && errno == EINTR) {
            }
            close(exited);
            ended = waitpid(reader.pid, &status, WNOHANG);
        } else {
            for (useconds_t pause = 100; pause < 1000000 && (ended = waitpid(reader.pid, &status, WNOHANG)) == 0; pause *= 2)
                usleep(pause);
        }
    }
    if (ended == 0) {
        kill(reader.pid, SIGKILL);
        while (waitpid(reader.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    reader.pid = -1;
    reader.socket = -1;
    if (WIFSIGNALED(status)) return "the archive reader died: signal " + std::to_string(WTERMSIG(status));
    return "the archive reader ended: status " + std::to_string(WEXITSTATUS(status));
}

std::string broke_protocol(Reader& reader)
{
    end_reader(reader, true);
    return "the archive reader broke the protocol";
}

long long resident_bytes(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/statm", int(pid));
    FILE* statm = fopen(path, "re");
    if (statm == nullptr) return 0;
    long long pages = 0, resident = 0;
    if (fscanf(statm, "%lld %lld", &pages, &resident) != 2) resident = 0;
    fclose(statm);
    return resident * sysconf(_SC_PAGESIZE);
}

// Waits for the reader's answer to begin, watching its memory meanwhile;
// false with `fault` when the reader had to be ended.
bool wait_for_answer(Reader& reader, std::string& fault)
{
    constexpr int WATCH_MS = 100;
    struct pollfd watched = {reader.socket, POLLIN, 0};
    for (int waited = 0;; waited += WATCH_MS) {
        int ready = poll(&watched, 1, WATCH_MS);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) break;
        if (resident_bytes(reader.pid) > READER_RESIDENT_LIMIT) {
            end_reader(reader, true);
            fault = OUT_OF_MEMORY;
            return false;
        }
        if (waited >= ANSWER_WAIT_MS) break;
    }
    end_reader(reader, true);
    fault = "the archive reader stopped answering";
    return false;
}

// Sends a request with `fd`, if any; false with `fault` when the reader is gone.
bool send_request(Reader& reader, uint32_t kind, const WireWriter& request, int fd, std::string& fault)
{
    int sent_fds[1] = {fd};
    if (send_frame(reader.socket, kind, request.bytes, fd >= 0 ? sent_fds : nullptr, fd >= 0 ? 1 : 0)) return true;
    fault = end_reader(reader, false);
    return false;
}

// Takes the answer to the request sent; as exchange() below.
bool take_answer(Reader& reader, std::string& answer, std::vector<int>& fds, std::string& fault, bool& ended)
{
    ended = false;
    if (!wait_for_answer(reader, fault)) return false;
    uint32_t answered;
    bool fds_sound;
    if (!receive_frame(reader.socket, answered, answer, fds, fds_sound, ANSWER_WAIT_MS)) {
        fault = fds_sound ? end_reader(reader, false) : broke_protocol(reader);
        return false;
    }
    if (answered == READER_ENDED) {
        fault = printable(answer.substr(0, TOLD_TEXT_LIMIT));
        ended = true;
        end_reader(reader, false);
        return false;
    }
    if (answered != ANSWER || !fds_sound) {
        for (int got : fds) host_close(got);
        fault = broke_protocol(reader);
        return false;
    }
    return true;
}

// Sends a request with `fd`, if any, and takes its answer. False with
// `fault` when the reader died, broke the protocol or ended at a bound
// (`ended` set); the answer's counts and reports are then never taken.
bool exchange(uint32_t kind, const WireWriter& request, int fd, std::string& answer, std::vector<int>& fds,
              std::string& fault, bool& ended, Reader& reader = main_reader)
{
    ended = false;
    if (!start_reader(reader, fault)) return false;
    *reader.looked_into = NO_NODE;
    if (!send_request(reader, kind, request, fd, fault)) return false;
    return take_answer(reader, answer, fds, fault, ended);
}

// A reader that ended at the processor bound ends the reading of the run.
void note_ending(const std::string& why)
{
    if (why == PROCESSOR_BOUND_REACHED) {
        run.bound_reached = true;
        if (run.stopped_by == nullptr) run.stopped_by = PROCESSOR_BOUND_REACHED;
    }
}

// The descriptors of a tree's inner archives, sent apart after it.
bool take_inner_archives(Reader& reader, ArchiveTree& tree, const std::vector<uint32_t>& inner_nodes)
{
    size_t given = 0;
    while (given < inner_nodes.size()) {
        uint32_t kind;
        std::string payload;
        std::vector<int> fds;
        bool fds_sound;
        if (!receive_frame(reader.socket, kind, payload, fds, fds_sound, ANSWER_WAIT_MS) || kind != ANSWER ||
            !payload.empty() || !fds_sound || fds.empty() || fds.size() > inner_nodes.size() - given) {
            for (int fd : fds) host_close(fd);
            return false;
        }
        for (int fd : fds) tree.nodes[inner_nodes[given++]].inner_fd = fd;
    }
    return true;
}

// A reader's answer to READ_TREE: its counts and reports go into `counts`,
// the tree it read into `tree` (`has_tree` 0: none), with the descriptors
// of its inner archives, sent apart after it. False when the answer is no
// answer; the descriptors it carried are closed either way.
bool take_tree_answer(Reader& reader, const std::string& answer, std::vector<int>& fds, ArchiveRun& counts,
                      ArchiveTree& tree, uint32_t& has_tree)
{
    bool carried_none = fds.empty();
    for (int got : fds) host_close(got);
    WireReader in(answer);
    std::string fault;
    std::vector<uint32_t> inner_nodes;
    bool sound = carried_none && take_run_counts(in, counts) && take_run_reports(in, counts);
    has_tree = in.u32();
    if (!sound || !in.ok || has_tree > 1) return false;
    if (has_tree == 0) return in.left == 0;
    return take_tree(in, tree, inner_nodes, fault) && in.left == 0 && take_inner_archives(reader, tree, inner_nodes);
}

// Archives of the upload read ahead of the walk by readers of their own,
// each from the run's counts at nought. The walk takes a tree read ahead
// only when it is what reading it in turn would have given: no bound
// reached in it, and its counts added to the run's within every bound;
// else, and for a reader that died, the archive is read in turn.
struct ReadAhead {
    int reader;
    dev_t device;
    ino_t inode;
    std::string key;
};
std::vector<ReadAhead> reads_ahead;

int readers_ahead_count()
{
    static const int count = probe_jobs() - 1 < READERS_AHEAD_LIMIT ? probe_jobs() - 1 : READERS_AHEAD_LIMIT;
    return count;
}

int idle_reader_ahead()
{
    for (int i = 0; i < readers_ahead_count(); i++) {
        bool busy = false;
        for (const ReadAhead& ahead : reads_ahead) busy = busy || ahead.reader == i;
        if (!busy) return i;
    }
    return -1;
}

bool counts_fit(const ArchiveRun& got)
{
    return !got.bound_reached && got.stopped_by == nullptr && run.members + got.members <= ARCHIVE_MEMBERS_LIMIT &&
           run.inner_bytes + got.inner_bytes < INNER_ARCHIVE_BYTES_LIMIT &&
           run.decompressed + got.decompressed <= DECOMPRESSED_BYTES_LIMIT &&
           run.name_bytes + got.name_bytes <= MEMBER_NAME_BYTES_LIMIT;
}

// The tree read ahead for the archive open as `fd`, `key`; `taken` is
// false when there is none to take, and the archive is read in turn.
TreePtr take_read_ahead(int fd, const std::string& key, bool& taken)
{
    taken = false;
    struct stat file;
    if (reads_ahead.empty() || fstat(fd, &file) != 0) return nullptr;
    auto ahead = reads_ahead.begin();
    while (ahead != reads_ahead.end() &&
           !(ahead->device == file.st_dev && ahead->inode == file.st_ino && ahead->key == key))
        ++ahead;
    if (ahead == reads_ahead.end()) return nullptr;
    Reader& reader = readers_ahead[ahead->reader];
    reads_ahead.erase(ahead);
    std::string answer, fault;
    std::vector<int> fds;
    bool ended;
    if (!take_answer(reader, answer, fds, fault, ended)) return nullptr;
    ArchiveRun got;
    TreePtr tree(new ArchiveTree);
    uint32_t has_tree = 0;
    if (!take_tree_answer(reader, answer, fds, got, *tree, has_tree)) {
        broke_protocol(reader);
        return nullptr;
    }
    if (!counts_fit(got)) return nullptr;
    run.members += got.members;
    run.inner_bytes += got.inner_bytes;
    run.decompressed += got.decompressed;
    run.name_bytes += got.name_bytes;
    for (const auto& damage : got.damages) tell_once(run.damages, damage);
    for (const auto& warning : got.warnings) tell_once(run.warnings, warning);
    run.failure = got.failure;
    taken = true;
    if (has_tree == 0) {
        host_close(fd);
        return nullptr;
    }
    tree->fd = fd;
    tree->key = key;
    tree->depth = 1;
    tree->size = host_regular_file_size(fd);
    return tree;
}

}  // namespace

TreePtr walled_read_tree(int fd, const std::string& key, int depth)
{
    if (depth == 1) {
        bool taken;
        TreePtr tree = take_read_ahead(fd, key, taken);
        if (taken) return tree;
    }
    run.unlooked_members.clear();
    for (int attempt = 0;; attempt++) {
        WireWriter request;
        put_run_counts(request, run);
        request.text(key);
        request.u32(uint32_t(depth));
        request.u32(uint32_t(run.unlooked_members.size()));
        for (const auto& unlooked : run.unlooked_members) {
            request.u32(unlooked.first);
            request.text(unlooked.second);
        }
        std::string answer, fault;
        std::vector<int> fds;
        bool ended;
        if (exchange(READ_TREE, request, fd, answer, fds, fault, ended)) {
            TreePtr tree(new ArchiveTree);
            tree->fd = fd;  // closed with it
            tree->key = key;
            tree->depth = depth;
            tree->size = host_regular_file_size(fd);
            uint32_t has_tree = 0;
            run.unlooked_members.clear();
            if (!take_tree_answer(main_reader, answer, fds, run, *tree, has_tree)) {
                run.failure = broke_protocol(main_reader);
                return nullptr;
            }
            return has_tree == 1 ? tree : nullptr;
        }
        // A reader that died looking into a member: the member is left
        // unread, as an archive that can't be read, and the rest read again.
        uint32_t member = main_reader.looked_into != nullptr ? *main_reader.looked_into : NO_NODE;
        if (!ended && member != NO_NODE && attempt < MEMBERS_LEFT_UNREAD_LIMIT) {
            run.unlooked_members.emplace_back(member, fault);
            continue;
        }
        note_ending(fault);
        run.failure = fault;
        host_close(fd);
        run.unlooked_members.clear();
        return nullptr;
    }
}

int walled_tell(int fd, int64_t size, ArchiveKind kind, const char* name, std::string& why)
{
    WireWriter request;
    put_run_counts(request, run);
    request.i64(size);
    request.u32(uint32_t(kind));
    request.text(name != nullptr ? name : "");
    std::string answer, fault;
    std::vector<int> fds;
    bool ended;
    if (!exchange(TELL, request, fd, answer, fds, fault, ended)) {
        // A file that could not be told is never a plain file.
        note_ending(fault);
        why = fault;
        return -1;
    }
    WireReader in(answer);
    bool sound = fds.empty() && take_run_counts(in, run) && take_run_reports(in, run);
    int64_t result = in.i64();
    std::string told = in.text(TOLD_TEXT_LIMIT);
    if (!sound || !in.ok || in.left != 0 || result < -1 || result > 1) {
        why = broke_protocol(main_reader);
        return -1;
    }
    why = printable(told);
    return int(result);
}

bool walled_open_member(int handle, int64_t size, uint32_t member, const std::string& key, bool& damaged)
{
    WireWriter request;
    put_run_counts(request, run);
    request.u32(uint32_t(handle));
    request.i64(size);
    request.u32(member);
    request.text(key);
    std::string answer, fault;
    std::vector<int> fds;
    bool ended;
    bool answered = exchange(OPEN_MEMBER, request, handle, answer, fds, fault, ended);
    WireReader in(answer);
    bool sound = answered && fds.empty() && take_run_counts(in, run) && take_run_reports(in, run);
    uint32_t opened = in.u32(), data_at_fault = in.u32();
    if (answered && (!sound || !in.ok || in.left != 0 || opened > 1 || data_at_fault > 1)) fault = broke_protocol(main_reader);
    if (!answered || !sound || !in.ok || in.left != 0 || opened != 1) {
        if (!fault.empty()) {
            note_ending(fault);
            run.member_failure = fault;
            damaged = true;
        } else {
            damaged = data_at_fault == 1;
        }
        host_close(handle);
        return false;
    }
    member_readers.emplace_back(handle, main_reader.generation);
    return true;
}

int walled_read_member(int handle, unsigned char* buffer, int size)
{
    unsigned opened_by = 0;
    for (const auto& member : member_readers) {
        if (member.first == handle) opened_by = member.second;
    }
    if (opened_by == 0 || opened_by != main_reader.generation || main_reader.pid <= 0) {
        run.member_failure = "the archive reader that opened the member is gone";
        return -1;
    }
    WireWriter request;
    put_run_counts(request, run);
    request.u32(uint32_t(handle));
    uint32_t wanted = size < 0 ? 0 : uint32_t(size) < MEMBER_BYTES_PER_ANSWER ? uint32_t(size) : MEMBER_BYTES_PER_ANSWER;
    request.u32(wanted);
    std::string answer, fault;
    std::vector<int> fds;
    bool ended;
    if (!exchange(READ_MEMBER, request, -1, answer, fds, fault, ended)) {
        note_ending(fault);
        run.member_failure = fault;
        return -1;
    }
    WireReader in(answer);
    bool sound = fds.empty() && take_run_counts(in, run) && take_run_reports(in, run);
    int64_t got = in.i64();
    if (!sound || !in.ok || got < -1 || got > int64_t(wanted) || (got > 0 && !in.raw(buffer, size_t(got))) || in.left != 0) {
        run.member_failure = broke_protocol(main_reader);
        return -1;
    }
    return int(got);
}

void walled_close_member(int handle)
{
    for (auto it = member_readers.begin(); it != member_readers.end(); ++it) {
        if (it->first != handle) continue;
        if (it->second == main_reader.generation && main_reader.pid > 0) {
            WireWriter request;
            put_run_counts(request, run);
            request.u32(uint32_t(handle));
            send_frame(main_reader.socket, CLOSE_MEMBER, request.bytes);
        }
        member_readers.erase(it);
        break;
    }
    host_close(handle);
}

void walled_close()
{
    reads_ahead.clear();
    for (Reader& reader : readers_ahead) {
        if (reader.pid > 0) end_reader(reader, true);
    }
    for (const auto& member : member_readers) host_close(member.first);
    member_readers.clear();
    if (main_reader.pid > 0) end_reader(main_reader, false);
}

namespace {

// At the exit the reader is ended and its socket closed, whatever path
// the run ended by.
struct ReaderEnder {
    ReaderEnder() = default;
    ReaderEnder(const ReaderEnder&) = delete;
    ReaderEnder& operator=(const ReaderEnder&) = delete;
    ~ReaderEnder() { walled_close(); }
};
ReaderEnder reader_ender;

}  // namespace

bool reader_ahead_idle() { return !run.bound_reached && idle_reader_ahead() >= 0; }

void read_archive_ahead(int fd, const std::string& key)
{
    int idle = idle_reader_ahead();
    struct stat file;
    std::string fault;
    if (idle < 0 || run.bound_reached || fstat(fd, &file) != 0 || !start_reader(readers_ahead[idle], fault)) {
        host_close(fd);
        return;
    }
    Reader& reader = readers_ahead[idle];
    *reader.looked_into = NO_NODE;
    WireWriter request;
    put_run_counts(request, ArchiveRun());
    request.text(key);
    request.u32(1);
    request.u32(0);
    bool sent = send_request(reader, READ_TREE, request, fd, fault);
    host_close(fd);  // the reader has its own
    if (sent) reads_ahead.push_back({idle, file.st_dev, file.st_ino, key});
}
