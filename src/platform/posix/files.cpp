// Files on Linux. A file's folder is the search under way there, or a
// folder given on the command line, held open since it was given; its
// name resolves to the host entry it stands for. In the upload nothing
// but a regular file is ever opened, and never through a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "../platform.h"
#include "archive_tree.h"
#include "failure.h"
#include "folders.h"
#include "host_paths.h"
#include "searches.h"

namespace {

// A file's folder and the host name of the file in it.
struct Resolved {
    int folder = -1;   // borrowed from a search or an anchor
    std::string name;  // as the program spells it when no entry resolves
    bool exists = false;
};

// A file read from a folder the walk is searching is looked up in the
// walk's own listing, so it is the entry the walk showed and the folder is
// not read again; a file to create or remove needs the folder as it is.
enum class Lookup { current, listing_will_do };

bool resolve_file(const std::string& path, Resolved& file, Lookup how)
{
    size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1])) cut--;
    if (cut == 0) return fail_with(ENOENT, false);
    std::string dir = path.substr(0, cut - 1);
    if (dir.empty()) dir = path.substr(0, cut);  // the host's top folder, "/"
    file.name = path.substr(cut);
    if (file.name.empty() || file.name == "." || file.name == "..") return fail_with(ENOENT, false);

    const Listing* listing = listing_of_search(dir);
    ListingPtr fresh;
    if (listing != nullptr) {
        file.folder = listing->fd;
    } else {
        // Only a folder given on the command line is used by its path, and
        // that one was opened when it was given ("W" or "W/").
        int anchored = anchor_folder(dir);
        if (anchored < 0) anchored = anchor_folder(path.substr(0, cut));
        if (anchored < 0) return fail_with(ENOENT, false);
        file.folder = anchored;
    }
    if (how == Lookup::current || listing == nullptr) {
        // Opened anew, the folder is read from its start.
        fresh = read_listing(openat(file.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), dir);
        if (fresh == nullptr) return fail_with(errno, false);
        listing = fresh.get();
    }
    const Entry* entry = lookup(*listing, file.name);
    file.exists = entry != nullptr;
    if (file.exists) file.name = listing->host_of(*entry);
    return true;
}

bool same_inode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

int open_regular_at(int folder, const char* name, int64_t* size, bool listed_regular)
{
    struct stat seen;
    if (!listed_regular) {
        if (fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return -1;
        if (!S_ISREG(seen.st_mode)) {
            errno = EINVAL;
            return -1;
        }
    }
    int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || (!listed_regular && !same_inode(seen, opened)) ||
        (size == nullptr && fcntl(fd, F_SETFL, O_RDONLY) != 0)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (size != nullptr) *size = opened.st_size;
    return fd;
}

namespace {

// Reads block as usual; a file is left as opened, read only by position,
// when `size` is asked for.
int open_upload_file(int folder, const std::string& name, int64_t* size = nullptr)
{
    int fd = open_regular_at(folder, name.c_str(), size);
    return fd >= 0 ? fd : fail_with(errno, -1);
}

// A description in an archive is read from the walk's listing of its
// folder; -2 when the path lies in no archive.
const int NOT_IN_ARCHIVE = -2;

int open_archive_upload(const std::string& path)
{
    size_t cut = path.size();
    while (cut > 0 && !is_separator(path[cut - 1])) cut--;
    if (cut <= 1) return NOT_IN_ARCHIVE;
    const Listing* listing = listing_of_search(path.substr(0, cut - 1));
    if (listing == nullptr || listing->archive_folder < 0) return NOT_IN_ARCHIVE;
    int handle = archive_open_member(*listing, path.substr(cut));
    return handle;
}

}  // namespace

const char* path_as_shown(const char* path)
{
    static std::string shown[4];
    static int next = 0;
    std::string& text = shown[next++ % 4];
    text = host_form(path);
    return text.c_str();
}

int file_open_list(const char* path)
{
    std::string host = host_form(path);
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail_with(errno, -1);
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return fail_with(EISDIR, -1);
    }
    return fd;
}

int file_open_upload(const char* path)
{
    int member = open_archive_upload(path);
    if (member != NOT_IN_ARCHIVE) return member;
    Resolved file;
    if (!resolve_file(path, file, Lookup::listing_will_do)) return -1;
    if (!file.exists) return fail_with(ENOENT, -1);
    return open_upload_file(file.folder, file.name);
}

// The clean-up has removed an earlier output: one that is there again was
// put there by someone else, and is not written through.
int file_create(const char* path)
{
    Resolved file;
    if (!resolve_file(path, file, Lookup::current)) return -1;
    if (file.exists) return fail_with(EEXIST, -1);
    int fd = openat(file.folder, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                    0666);
    return fd < 0 ? fail_with(errno, -1) : fd;
}

namespace {
// The report's whole host path, for a run that ends where it stands: no
// descriptor is held for it meanwhile.
char left_empty_path[PATH_MAX];
}  // namespace

void file_remove_if_run_ends_empty(const char* path)
{
    Resolved file;
    if (!resolve_file(path, file, Lookup::current)) return;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", file.folder);
    ssize_t size = readlink(link, left_empty_path, sizeof left_empty_path - 1);
    if (size <= 0 || size_t(size) + 1 + file.name.size() + 1 > sizeof left_empty_path) {
        left_empty_path[0] = 0;
        return;
    }
    left_empty_path[size] = '/';
    memcpy(left_empty_path + size + 1, file.name.c_str(), file.name.size() + 1);
}

void remove_file_left_empty()
{
    struct stat st;
    if (left_empty_path[0] != 0 && lstat(left_empty_path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        unlink(left_empty_path);
}

int file_remove(const char* path)
{
    Resolved file;
    if (!resolve_file(path, file, Lookup::current)) return -1;
    if (!file.exists) return fail_with(ENOENT, -1);
    return unlinkat(file.folder, file.name.c_str(), 0) == 0 ? 0 : fail_with(errno, -1);
}

int same_file(const char* first, const char* second)
{
    struct stat a;
    if (stat(host_form(first).c_str(), &a) != 0) return 0;
    Resolved file;
    if (!resolve_file(second, file, Lookup::current) || !file.exists) return 0;
    struct stat b;
    return fstatat(file.folder, file.name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 && same_inode(a, b);
}

// Climbs from `inner` through ".." to the file system's top, looking for
// `outer` on the way; links are followed, as the kernel resolves them.
int folder_within(const char* inner, const char* outer)
{
    struct stat top;
    if (stat(host_form(outer).c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return 0;
    int fd = open_host_directory(inner);
    for (int steps = 0; fd >= 0 && steps < 65536; steps++) {
        struct stat here;
        struct stat above;
        int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool found = fstat(fd, &here) == 0 && same_inode(here, top);
        bool at_top = up < 0 || (fstat(up, &above) == 0 && same_inode(here, above));
        close(fd);
        fd = up;
        if (found || at_top) {
            if (fd >= 0) close(fd);
            return found;
        }
    }
    if (fd >= 0) close(fd);
    return 0;
}

int file_read(int handle, unsigned char* buffer, int size)
{
    if (is_member_handle(handle)) {
        int got = member_read(handle, buffer, size);
        return got;
    }
    ssize_t got;
    do got = read(handle, buffer, size_t(size));
    while (got < 0 && errno == EINTR);
    return got < 0 ? fail_with(errno, -1) : int(got);
}

int file_write(int handle, const unsigned char* buffer, int size)
{
    ssize_t wrote;
    do wrote = write(handle, buffer, size_t(size));
    while (wrote < 0 && errno == EINTR);
    return wrote < 0 ? fail_with(errno, -1) : int(wrote);
}

int file_seek_end(int handle)
{
    off_t end = lseek(handle, 0, SEEK_END);
    if (end < 0) return fail_with(errno, -1);
    return end > INT_MAX ? INT_MAX : int(end);
}

int file_close(int handle)
{
    if (is_member_handle(handle)) return member_close(handle);
    return close(handle) == 0 ? 0 : fail_with(errno, -1);
}

int open_regular_file(int folder, const std::string& name, int64_t* size) { return open_upload_file(folder, name, size); }
