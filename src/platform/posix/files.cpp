// Files on Linux. A file's folder is the search under way there, or a
// folder given on the command line; its name resolves to the host entry
// it stands for, never through a link inside the scanned tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "../platform.h"
#include "host_paths.h"
#include "searches.h"

namespace {

// A folder that stays open while its file is used.
struct Folder {
    int fd = -1;
    bool owned = false;
    Folder() = default;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        if (owned && fd >= 0) close(fd);
    }
};

// A file read from a folder the walk is searching is looked up in the
// walk's own listing, so it is the entry the walk showed and the folder is
// not read again; a file to create or remove needs the folder as it is.
enum class Lookup { current, listing_will_do };

// Resolves the folder of a file path and the host name of the file in it;
// `name` is left as the program spells it when no entry resolves.
bool resolve_file(const std::string& path, Folder& folder, std::string& name, bool& exists, Lookup how)
{
    size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1])) cut--;
    if (cut == 0) return false;
    std::string dir = path.substr(0, cut - 1);
    name = path.substr(cut);
    if (name.empty() || name == "." || name == "..") return false;

    const Listing* listing = listing_of_search(dir);
    ListingPtr fresh;
    if (listing != nullptr) {
        folder.fd = listing->fd;
    } else {
        // Only a folder given on the command line is opened by its path.
        if (anchor_length(dir) != dir.size()) return false;
        folder.fd = open_host_directory(dir);
        folder.owned = true;
        if (folder.fd < 0) return false;
    }
    if (how == Lookup::current || listing == nullptr) {
        fresh = read_listing(dup(folder.fd), dir);
        if (fresh == nullptr) return false;
        listing = fresh.get();
    }
    const Entry* entry = lookup(*listing, name);
    exists = entry != nullptr;
    if (exists) name = entry->host;
    return true;
}

// Opens a regular file without following a link or waiting on a pipe.
int open_regular(int folder_fd, const std::string& name, int flags)
{
    int fd = openat(folder_fd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, flags & O_ACCMODE) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int file_open_list(const char* path)
{
    std::string host = host_form(path);
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

int file_open_upload(const char* path)
{
    Folder folder;
    std::string name;
    bool exists = false;
    if (!resolve_file(path, folder, name, exists, Lookup::listing_will_do) || !exists) return -1;
    return open_regular(folder.fd, name, O_RDONLY);
}

int file_create(const char* path)
{
    Folder folder;
    std::string name;
    bool exists = false;
    if (!resolve_file(path, folder, name, exists, Lookup::current)) return -1;
    return open_regular(folder.fd, name, O_WRONLY | O_CREAT | O_TRUNC);
}

int file_remove(const char* path)
{
    Folder folder;
    std::string name;
    bool exists = false;
    if (!resolve_file(path, folder, name, exists, Lookup::current) || !exists) return -1;
    return unlinkat(folder.fd, name.c_str(), 0);
}

int file_read(int handle, unsigned char* buffer, int size)
{
    ssize_t got;
    do got = read(handle, buffer, size_t(size));
    while (got < 0 && errno == EINTR);
    return int(got);
}

int file_write(int handle, const unsigned char* buffer, int size)
{
    ssize_t wrote;
    do wrote = write(handle, buffer, size_t(size));
    while (wrote < 0 && errno == EINTR);
    return int(wrote);
}

int file_seek_end(int handle)
{
    off_t end = lseek(handle, 0, SEEK_END);
    if (end < 0) return -1;
    return end > INT_MAX ? INT_MAX : int(end);
}

int file_close(int handle) { return close(handle); }
