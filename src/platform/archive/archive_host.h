// The few calls the archive reader makes of its host, on files it holds
// open as descriptors. Each failure leaves its cause in errno. Linux's are
// in posix/, Windows' in windows/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Opens the file at `path` for reading only, never waiting on a device
// or becoming its terminal; -1 on failure.
int host_open_for_reading(const std::string& path);
// Up to `size` bytes at `offset`, without moving any position: how many,
// 0 at the end, -1 on failure. An interrupted read is tried again.
long long host_read_at(int fd, void* buffer, size_t size, int64_t offset);
// The size of the regular file open as `fd`; -1 when it is none (EINVAL)
// or can't be asked.
int64_t host_regular_file_size(int fd);
// The whole file mapped for reading; nullptr when it can't be.
const unsigned char* host_map_whole(int fd, int64_t size);
void host_unmap(const unsigned char* block, int64_t size);
// A file that no other program can open by a name, for an inner archive's
// bytes; -1 when none can be made.
int host_unnamed_file();
bool host_write_all(int fd, const unsigned char* bytes, size_t size);
// Another descriptor of the same open file, which can be closed apart;
// -1 on failure.
int host_duplicate(int fd);
void host_close(int fd);
// A value of this run that no uploader can know in advance; 0 when the
// host has none to give.
uint64_t host_random_value();

// Sets what libarchive takes from the process, once it is loaded.
void host_prepare_library();
// A name stored as Unicode, given in UTF-8, as libarchive gives it on this
// host; empty when that is the name itself, or when it is not UTF-8.
std::string host_library_spelling(std::string_view utf8);
