/* A qemu-user plugin that writes down the system calls an archive reader
 * makes behind its wall, where the emulator can't load the wall itself.
 *
 * Each process logs nothing until it makes the call given as mark= (the
 * target's seccomp(), which a reader makes as it walls itself in); from
 * then on, each call goes into log= as a line "PID NUMBER A0 A1 A2", the
 * call's first three arguments in hexadecimal. The file is opened for
 * each line: a reader closes every descriptor it did not open itself,
 * the emulator's too.
 *
 * The plugin interface is qemu's own, declared here as its documentation
 * gives it (qemu-plugin.h is not packaged). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef uint64_t qemu_plugin_id_t;
typedef struct qemu_info_t qemu_info_t;
typedef void (*qemu_plugin_vcpu_syscall_cb_t)(qemu_plugin_id_t id, unsigned int vcpu_index, int64_t num,
                                              uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                                              uint64_t a6, uint64_t a7, uint64_t a8);
void qemu_plugin_register_vcpu_syscall_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_syscall_cb_t cb);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static char log_path[4096];
static int64_t mark = -1;
static int walled;

static void on_call(qemu_plugin_id_t id, unsigned int vcpu_index, int64_t num, uint64_t a1, uint64_t a2,
                    uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8)
{
    (void)id, (void)vcpu_index, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    if (!walled) {
        if (num != mark) return;
        walled = 1;
    }
    char line[160];
    int size = snprintf(line, sizeof line, "%d %lld %llx %llx %llx\n", (int)getpid(), (long long)num,
                        (unsigned long long)a1, (unsigned long long)a2, (unsigned long long)a3);
    int fd = open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, line, (size_t)size) != size) {
        /* A line lost shows as a call missing, never as one allowed. */
    }
    close(fd);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                               int argc, char **argv)
{
    (void)info;
    for (int i = 0; i < argc; i++) {
        if (strncmp(argv[i], "log=", 4) == 0) snprintf(log_path, sizeof log_path, "%s", argv[i] + 4);
        else if (strncmp(argv[i], "mark=", 5) == 0) mark = atoll(argv[i] + 5);
    }
    if (log_path[0] == 0 || mark < 0) {
        fprintf(stderr, "reader_calls_plugin: needs log=FILE and mark=NUMBER\n");
        return -1;
    }
    qemu_plugin_register_vcpu_syscall_cb(id, on_call);
    return 0;
}
