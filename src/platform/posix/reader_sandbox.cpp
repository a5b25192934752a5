// The archive reader's seccomp filter, through libseccomp, which spells
// each call for the architecture the program runs on.
#include "reader_sandbox.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// What reading needs: memory, reads and writes on descriptors it holds,
// the socket's messages, signals to itself (abort), time and randomness.
// Names a kernel does not have on this architecture are passed over.
const char* const ALLOWED[] = {
    "read", "write", "readv", "writev", "pread64", "pwrite64", "lseek", "_llseek", "close", "fstat", "fstat64",
    "newfstatat", "fstatat64", "statx", "mmap", "mmap2", "munmap", "mremap", "mprotect", "brk", "madvise",
    "sendmsg", "recvmsg", "sendto", "recvfrom", "exit", "exit_group", "rt_sigreturn", "sigreturn", "rt_sigprocmask",
    "rt_sigaction", "sigaltstack", "futex", "futex_time64", "getpid", "gettid", "tgkill", "clock_gettime",
    "clock_gettime64", "gettimeofday", "getrandom", "fcntl", "fcntl64", "dup", "ftruncate", "ftruncate64",
    "memfd_create", "pipe", "pipe2", "restart_syscall", "sched_yield", "getrusage", "poll", "ppoll", "ppoll_time64",
};

}  // namespace

bool enter_reader_sandbox(int unnamed_file_folder)
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (filter == nullptr) {
        // A system whose seccomp can't end a whole process (qemu-user's has none).
        errno = seccomp_api_get() < 3 ? ENOSYS : ENOMEM;
        return false;
    }
    int result = 0;
    for (const char* name : ALLOWED) {
        int call = seccomp_syscall_resolve_name(name);
        if (call == __NR_SCMP_ERROR) continue;
        if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) < 0) result = -1;
    }
    // Limits may be read, never set.
    int prlimit = seccomp_syscall_resolve_name("prlimit64");
    if (prlimit != __NR_SCMP_ERROR && seccomp_rule_add(filter, SCMP_ACT_ALLOW, prlimit, 1, SCMP_A2(SCMP_CMP_EQ, 0)) < 0)
        result = -1;
    // An unnamed file for an inner archive: O_TMPFILE names no file, and
    // nothing may give it a name (no linkat).
    int openat = seccomp_syscall_resolve_name("openat");
    if (unnamed_file_folder >= 0 &&
        seccomp_rule_add(filter, SCMP_ACT_ALLOW, openat, 2, SCMP_A0(SCMP_CMP_EQ, unsigned(unnamed_file_folder)),
                         SCMP_A2(SCMP_CMP_MASKED_EQ, O_TMPFILE, O_TMPFILE)) < 0)
        result = -1;
    if (result == 0) result = seccomp_load(filter);
    seccomp_release(filter);
    if (result < 0) {
        errno = -result > 0 ? -result : EPERM;
        return false;
    }
    return true;
}

bool readers_may_go_unwalled()
{
    const char* asked = getenv("GAVREL_UNWALLED_READERS");
    if (asked == nullptr || strcmp(asked, "1") != 0) return false;
    uint32_t action = SECCOMP_RET_KILL_PROCESS;
    int saved = errno;
    bool no_seccomp = syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) != 0 && errno == ENOSYS;
    errno = saved;
    return no_seccomp;
}
