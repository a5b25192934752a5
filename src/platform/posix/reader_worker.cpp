// The archive reader process.
#include "reader_worker.h"

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "archive_reading.h"
#include "archive_run.h"
#include "reader_protocol.h"
#include "reader_sandbox.h"
#include "run_limits.h"
#include "tree_transfer.h"

namespace {

ArchiveRun& run = archive_run;
int reader_socket = -1;

// The run's reading ended inside the library at a bound: the scanner is
// told why, and this process ends where it stands.
void tell_reading_ended(const char* why)
{
    static char frame[8 + 1024];
    uint32_t kind = READER_ENDED;
    uint32_t size = 0;
    while (why[size] != 0 && size < 1024) size++;
    memcpy(frame, &kind, 4);
    memcpy(frame + 4, &size, 4);
    memcpy(frame + 8, why, size);
    const char* at = frame;
    size_t left = 8 + size;
    while (left > 0) {
        ssize_t wrote = write(reader_socket, at, left);
        if (wrote <= 0) break;
        at += wrote;
        left -= size_t(wrote);
    }
    _exit(2);
}

[[noreturn]] void end_with(const std::string& why)
{
    tell_reading_ended(why.c_str());
    _exit(2);
}

// Only the socket stays open; standard input, output and error lead
// nowhere, so nothing a reader writes reaches the scanner's console.
void keep_only_socket(int socket)
{
    if (socket != 3) {
        dup2(socket, 3);
        close(socket);
    }
    reader_socket = 3;
    int nowhere[2];
    if (pipe2(nowhere, O_CLOEXEC) == 0) {
        close(nowhere[0]);
        dup2(nowhere[1], 0);
        dup2(nowhere[1], 1);
        // A sanitizer's report too: a fault of the reader's shows as its death.
        dup2(nowhere[1], 2);
        close(nowhere[1]);
    }
    if (close_range(4, ~0U, 0) != 0) {
        for (int fd = 4; fd < 65536; fd++) close(fd);
    }
}

// What libarchive would open lazily, opened while it still may be: the
// converters of the character sets archives name, and the time zone.
// Returns the folder unnamed files are made in, or -1.
int open_what_reading_needs()
{
    tzset();
    static const char* const SETS[] = {"CP932", "SJIS", "CP437", "CP850", "CP866", "CP1252", "ISO-8859-1", "EUC-JP",
                                       "UTF-16BE", "UTF-16LE", "UTF-16"};
    for (const char* set : SETS) {
        // Kept open: a converter closed may be unloaded, and loading it
        // again would need its file.
        (void)iconv_open("UTF-8", set);
        (void)iconv_open(set, "UTF-8");
    }
    const char* folder = getenv("TMPDIR");
    if (folder == nullptr || *folder == 0) folder = "/tmp";
    int unnamed_file_folder = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    host_make_unnamed_files_in(unnamed_file_folder);
    return unnamed_file_folder;
}

// Member readers open here, by the scanner's handle.
std::vector<std::pair<uint32_t, int>> members;

int member_of(uint32_t handle)
{
    for (const auto& member : members) {
        if (member.first == handle) return member.second;
    }
    return -1;
}

bool answer(const WireWriter& out, const int* fds = nullptr, size_t fd_count = 0)
{
    return send_frame(reader_socket, ANSWER, out.bytes, fds, fd_count);
}

void read_tree_request(WireReader& in, int fd, WireWriter& out)
{
    std::string key = in.text(TOLD_TEXT_LIMIT);
    int depth = int(in.u32());
    uint32_t unlooked = in.u32();
    run.unlooked_members.clear();
    for (uint32_t i = 0; i < unlooked && in.ok; i++) {
        uint32_t member = in.u32();
        run.unlooked_members.emplace_back(member, in.text(TOLD_TEXT_LIMIT));
    }
    TreePtr tree = fd >= 0 && in.ok ? library_read_tree(fd, key, depth) : nullptr;
    if (fd >= 0 && !in.ok) close(fd);
    if (tree == nullptr && run.failure.empty()) run.failure = "the archive reader got no archive";
    put_run_counts(out, run);
    put_run_reports(out, run, 0, 0);
    out.u32(tree != nullptr ? 1 : 0);
    if (tree == nullptr) {
        answer(out);
        return;
    }
    put_tree(out, *tree);
    std::vector<int> inner;
    for (const Node& node : tree->nodes) {
        if (node.inner_fd >= 0) inner.push_back(node.inner_fd);
    }
    if (!answer(out)) _exit(0);
    for (size_t from = 0; from < inner.size(); from += FRAME_DESCRIPTORS) {
        size_t count = inner.size() - from < FRAME_DESCRIPTORS ? inner.size() - from : FRAME_DESCRIPTORS;
        if (!send_frame(reader_socket, ANSWER, std::string(), inner.data() + from, count)) _exit(0);
    }
}

void serve(volatile uint32_t* looked_into)
{
    static unsigned char block[1 << 20];
    for (;;) {
        uint32_t kind;
        std::string payload;
        std::vector<int> fds;
        bool fds_sound;
        // The scanner gone, or done: so is the reader.
        if (!receive_frame(reader_socket, kind, payload, fds, fds_sound)) _exit(0);
        int fd = fds.empty() ? -1 : fds[0];
        for (size_t i = 1; i < fds.size(); i++) close(fds[i]);
        WireReader in(payload);
        if (!set_run_counts(in, run)) end_with("the scanner's counts can't be read");
        run.failure.clear();
        run.member_failure.clear();
        run.damages.clear();
        run.warnings.clear();
        run.member_looked_into = looked_into;
        WireWriter out;
        switch (kind) {
        case READ_TREE:
            read_tree_request(in, fd, out);
            continue;
        case TELL: {
            int64_t size = in.i64();
            uint32_t file_kind = in.u32();
            std::string name = in.text(TOLD_TEXT_LIMIT);
            std::string why;
            int result = fd >= 0 && in.ok ? library_tell(fd, size, ArchiveKind(file_kind), name.c_str(), why) : -1;
            if (fd >= 0) close(fd);
            put_run_counts(out, run);
            put_run_reports(out, run, 0, 0);
            out.i64(result);
            out.text(why.substr(0, TOLD_TEXT_LIMIT));
            break;
        }
        case OPEN_MEMBER: {
            uint32_t handle = in.u32();
            int64_t size = in.i64();
            uint32_t member = in.u32();
            std::string key = in.text(TOLD_TEXT_LIMIT);
            bool damaged = false;
            bool opened = fd >= 0 && in.ok && library_open_member(fd, size, member, key, damaged);
            if (opened) members.emplace_back(handle, fd);
            else if (fd >= 0 && !in.ok) close(fd);
            put_run_counts(out, run);
            put_run_reports(out, run, 0, 0);
            out.u32(opened ? 1 : 0);
            out.u32(damaged ? 1 : 0);
            break;
        }
        case READ_MEMBER: {
            int member = member_of(in.u32());
            uint32_t wanted = in.u32();
            if (wanted > sizeof block) wanted = sizeof block;
            int got = member >= 0 ? library_read_member(member, block, int(wanted)) : -1;
            if (member < 0) run.member_failure = "no such member";
            put_run_counts(out, run);
            put_run_reports(out, run, 0, 0);
            out.i64(got);
            if (got > 0) out.raw(block, size_t(got));
            break;
        }
        case CLOSE_MEMBER: {
            uint32_t handle = in.u32();
            for (auto it = members.begin(); it != members.end(); ++it) {
                if (it->first == handle) {
                    library_close_member(it->second);
                    members.erase(it);
                    break;
                }
            }
            continue;  // no answer
        }
        default:
            end_with("the scanner asked for what the reader does not do");
        }
        if (!answer(out)) _exit(0);
    }
}

}  // namespace

void run_archive_reader(int socket, volatile uint32_t* looked_into)
{
    keep_only_socket(socket);
    // Writes that lead nowhere fail; a library that aborts dies of its abort.
    signal(SIGPIPE, SIG_IGN);
    end_of_reading = tell_reading_ended;
    // The run's bounds, the library and what it opens lazily, before the wall.
    host_count_address_space_held();
    library_loads();
    int unnamed_file_folder = open_what_reading_needs();
    if (!enter_reader_sandbox(unnamed_file_folder) && !readers_may_go_unwalled()) {
        end_with(std::string("the archive reader can't be walled in: ") + strerror(errno));
    }
    serve(looked_into);
    _exit(0);
}
