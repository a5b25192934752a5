/* Test-only, preloaded into the program under test: the kernel refuses
 * io_uring to the whole process, as one built without it does (ENOSYS)
 * or one where it is disabled or a container's filter forbids it
 * (GAVREL_TEST_RING_REFUSAL=EPERM). A seccomp filter, put on before the
 * program starts and inherited by each thread it starts, makes
 * io_uring_setup fail; the library that sets up rings calls the kernel
 * itself, so no C library function could be hooked instead. Writes
 * "refused io_uring_setup: ENOSYS" (or EPERM) into the file named by
 * GAVREL_TEST_RING_REPORT once the filter is seen to work, so a test can
 * tell its run had no ring. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

__attribute__((constructor)) static void refuse_rings(void)
{
    const char *asked = getenv("GAVREL_TEST_RING_REFUSAL");
    int refusal = asked != NULL && strcmp(asked, "EPERM") == 0 ? EPERM : ENOSYS;
    struct sock_filter rules[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned)refusal),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {sizeof rules / sizeof rules[0], rules};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        perror("refused_rings: the filter can't be put on");
        _exit(99);
    }
    const char *report = getenv("GAVREL_TEST_RING_REPORT");
    long got = syscall(__NR_io_uring_setup, 4, NULL);
    if (report == NULL || got != -1 || errno != refusal) return;
    FILE *file = fopen(report, "w");
    if (file == NULL) return;
    fprintf(file, "refused io_uring_setup: %s\n", refusal == EPERM ? "EPERM" : "ENOSYS");
    fclose(file);
}
