// What the scanner and its archive reader process say to each other over
// their socket: frames of a kind, a size and that many bytes, with
// descriptors riding on a frame's first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum FrameKind : uint32_t {
    // The scanner's requests.
    READ_TREE = 1,
    TELL = 2,
    OPEN_MEMBER = 3,
    READ_MEMBER = 4,
    CLOSE_MEMBER = 5,
    // The reader's answers.
    ANSWER = 100,
    // The reader's run ended inside the library at one of the run's bounds.
    READER_ENDED = 101,
};

// The largest frame either side takes: an archive tree at the run's bounds.
constexpr uint32_t FRAME_LIMIT = 256u << 20;
// The most descriptors one frame carries.
constexpr size_t FRAME_DESCRIPTORS = 64;

// Sends a frame and, on its first byte, `fds`; false when the peer is gone.
bool send_frame(int socket, uint32_t kind, const std::string& payload, const int* fds = nullptr, size_t fd_count = 0);
// The next frame, with the descriptors it carried (regular files only are
// kept; any other is closed and `sound` cleared). False at the end of the
// stream, after `timeout_ms` (negative: none) without a byte, and on a
// frame past FRAME_LIMIT, which clears `sound`.
bool receive_frame(int socket, uint32_t& kind, std::string& payload, std::vector<int>& fds, bool& sound,
                   int timeout_ms = -1);
