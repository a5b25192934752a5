// The archive reader's calls of a Linux host.
#include "archive_host.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>

int host_open_for_reading(const std::string& path)
{
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

long long host_read_at(int fd, void* buffer, size_t size, int64_t offset)
{
    ssize_t got;
    do got = pread(fd, buffer, size, offset);
    while (got < 0 && errno == EINTR);
    return got;
}

int64_t host_regular_file_size(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return st.st_size;
}

const unsigned char* host_map_whole(int fd, int64_t size)
{
    void* mapped = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<const unsigned char*>(mapped);
}

void host_unmap(const unsigned char* block, int64_t size) { munmap(const_cast<unsigned char*>(block), size_t(size)); }

namespace {
// The folder a reader process makes its unnamed files in, opened before
// its wall went up; -1 in the scanner, which opens TMPDIR by name.
int unnamed_file_folder = -1;
}  // namespace

void host_make_unnamed_files_in(int folder) { unnamed_file_folder = folder; }

int host_unnamed_file()
{
    if (unnamed_file_folder >= 0) {
        int fd = openat(unnamed_file_folder, ".", O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        // A file system without unnamed files: one in memory instead.
        if (fd < 0 && errno == EOPNOTSUPP) fd = memfd_create("gavrel-inner", MFD_CLOEXEC);
        return fd;
    }
    const char* folder = getenv("TMPDIR");
    if (folder == nullptr || *folder == 0) folder = "/tmp";
    int fd = open(folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EOPNOTSUPP) return fd;
    std::string name = std::string(folder) + "/gavrel.XXXXXX";
    fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

bool host_write_all(int fd, const unsigned char* bytes, size_t size)
{
    while (size > 0) {
        ssize_t wrote = write(fd, bytes, size);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes += wrote;
        size -= size_t(wrote);
    }
    return true;
}

// Never at a standard descriptor's number, should one be closed.
int host_duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

void host_close(int fd) { close(fd); }

uint64_t host_random_value()
{
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) return 0;
    return random;
}

void host_prepare_library()
{
    // Member times are never shown, but libarchive converts each one; with
    // TZ unset the C library looks at /etc/localtime again for every member.
    setenv("TZ", "UTC", 0);
    // Names stored as Unicode (7z, RAR 5, zip's UTF-8 flag) come out as
    // UTF-8, the bytes an unpacking tool would write; others stay as stored.
    setlocale(LC_CTYPE, "C.UTF-8");
}

// In C.UTF-8 libarchive gives such a name as UTF-8.
std::string host_library_spelling(std::string_view) { return std::string(); }
