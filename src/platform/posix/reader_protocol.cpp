// Frames over a stream socket between the scanner and its reader process.
#include "reader_protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Carries frames across a stream socket that may split or merge writes, so both directions loop
// until the exact byte count has moved. A frame goes out as an 8-byte header, kind then size,
// followed by the payload; descriptors travel as control data with the header. Receiving reads the
// header first, since its size decides how much to read next, and gathers descriptors from both
// reads before judging them. No state is kept between calls, so a stream left partway through a
// frame can't be picked up again.
bool send_all(int socket, const char* bytes, size_t size, const int* fds, size_t fd_count)
{
    while (size > 0) {
        struct iovec part = {const_cast<char*>(bytes), size};
        struct msghdr message = {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * FRAME_DESCRIPTORS)];
        if (fd_count > 0) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * fd_count);
            struct cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * fd_count);
            memcpy(CMSG_DATA(header), fds, sizeof(int) * fd_count);
        }
        // A peer that is gone is an answer, never a signal.
        ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= size_t(sent);
        // The descriptors went with the first bytes accepted; if a short send loops, sending them
        // again would give the peer duplicates.
        fd_count = 0;
    }
    return true;
}

bool wait_readable(int socket, int timeout_ms)
{
    if (timeout_ms < 0) return true;
    struct pollfd watched = {socket, POLLIN, 0};
    for (;;) {
        int ready = poll(&watched, 1, timeout_ms);
        // An interrupted wait starts over with the full timeout.
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

// Reads exactly `size` bytes; the descriptors that come with them are added to `fds`.
bool receive_all(int socket, char* bytes, size_t size, std::vector<int>& fds, int timeout_ms)
{
    while (size > 0) {
        // The timeout bounds each wait for more bytes, not the whole frame, so a slow but steady
        // peer can take longer.
        if (!wait_readable(socket, timeout_ms)) return false;
        struct iovec part = {bytes, size};
        struct msghdr message = {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * FRAME_DESCRIPTORS)];
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the stream. Descriptors already gathered stay in `fds` for the caller
        // to close.
        if (got <= 0) return false;
        for (struct cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            // With 4-byte ints, two descriptors give CMSG_LEN(8) - CMSG_LEN(0) = 8 bytes, so a
            // count of 2.
            size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; i++) {
                int fd;
                memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                fds.push_back(fd);
            }
        }
        // Descriptors cut off for want of room are lost: the frame is spoilt.
        if (message.msg_flags & MSG_CTRUNC) fds.push_back(-1);
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

}  // namespace

bool send_frame(int socket, uint32_t kind, const std::string& payload, const int* fds, size_t fd_count)
{
    // Refused before a byte is written, so the stream stays in step.
    if (payload.size() > FRAME_LIMIT || fd_count > FRAME_DESCRIPTORS) return false;
    char header[8];
    uint32_t size = uint32_t(payload.size());
    memcpy(header, &kind, 4);
    memcpy(header + 4, &size, 4);
    return send_all(socket, header, sizeof header, fds, fd_count) && send_all(socket, payload.data(), payload.size(), nullptr, 0);
}

bool receive_frame(int socket, uint32_t& kind, std::string& payload, std::vector<int>& fds, bool& sound, int timeout_ms)
{
    fds.clear();
    sound = true;
    char header[8];
    std::vector<int> got;
    bool whole = receive_all(socket, header, sizeof header, got, timeout_ms);
    uint32_t size = 0;
    if (whole) {
        memcpy(&kind, header, 4);
        memcpy(&size, header + 4, 4);
        // Checked before the payload is sized, so a peer's number can't force a huge allocation.
        whole = size <= FRAME_LIMIT;
        sound = whole;
    }
    if (whole) {
        payload.resize(size);
        whole = receive_all(socket, &payload[0], size, got, timeout_ms);
    }
    // Runs for failed frames too, otherwise descriptors that arrived before the failure would
    // leak; the -1 mark only clears `sound`.
    for (int fd : got) {
        struct stat st;
        if (fd >= 0 && whole && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            fds.push_back(fd);
        } else {
            if (fd >= 0) close(fd);
            sound = false;
        }
    }
    return whole;
}
