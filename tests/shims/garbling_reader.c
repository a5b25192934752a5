/* Test-only, preloaded into the program under test: in every process the
 * program forks (its archive readers), each message sent on a socket goes
 * out as bytes 0xFF of the same length, as from a reader whose memory a
 * library fault overwrote. The program itself sends as it would.
 * Hooks sendmsg(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static pid_t first_process;

__attribute__((constructor)) static void remember_first(void) { first_process = getpid(); }

ssize_t sendmsg(int socket, const struct msghdr *message, int flags)
{
    static ssize_t (*real)(int, const struct msghdr *, int);
    if (real == NULL) real = (ssize_t(*)(int, const struct msghdr *, int))dlsym(RTLD_NEXT, "sendmsg");
    if (getpid() == first_process || message->msg_iovlen != 1) return real(socket, message, flags);
    static char garbage[65536];
    size_t size = message->msg_iov[0].iov_len < sizeof garbage ? message->msg_iov[0].iov_len : sizeof garbage;
    memset(garbage, 0xFF, size);
    struct iovec part = {garbage, size};
    struct msghdr garbled = *message;
    garbled.msg_iov = &part;
    return real(socket, &garbled, flags);
}
