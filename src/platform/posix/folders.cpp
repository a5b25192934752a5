// Host folders on Linux read into listings: all entries in large pieces
// straight from the kernel, and subfolders opened never through a link.
#include "folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "../platform.h"

namespace {

unsigned char attrib_of(int directory_fd, const char* name, unsigned char type)
{
    if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(directory_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return ATTRIB_DIRECTORY;
        return ATTRIB_ARCHIVE;
    }
    // Links, pipes, sockets and devices are ordinary entries, never entered.
    return type == DT_DIR ? ATTRIB_DIRECTORY : ATTRIB_ARCHIVE;
}

bool is_dot_or_dot_dot(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// All entries of the folder, read straight from the kernel.
bool read_entries(int fd, EntrySink& sink)
{
    alignas(struct dirent64) static char buffer[HOST_ENTRIES_BLOCK];
    return each_host_entry(fd, buffer, [fd, &sink](const char* name, unsigned char type) {
        return sink.add(name, attrib_of(fd, name, type));
    });
}

}  // namespace

bool each_host_entry(int fd, char* buffer, const std::function<bool(const char*, unsigned char)>& take)
{
    for (;;) {
        ssize_t got = getdents64(fd, buffer, HOST_ENTRIES_BLOCK);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        for (ssize_t at = 0; at < got;) {
            const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (is_dot_or_dot_dot(entry->d_name)) continue;
            if (!take(entry->d_name, entry->d_type)) return false;
        }
    }
}

ListingPtr read_listing(int fd, const std::string& key)
{
    if (fd < 0) return nullptr;
    return arrange_listing(fd, key, [fd](EntrySink& sink) { return read_entries(fd, sink); });
}

int open_child(const Listing& parent, const std::string& part)
{
    const Entry* entry = lookup(parent, part);
    if (entry == nullptr || entry->attrib != ATTRIB_DIRECTORY) return -1;
    return openat(parent.fd, parent.host_of(*entry), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The sorts scatter a large folder's records over thousands of places
// at once, and the walk reads its host names in another order than
// they were read: in 2 MiB pages that costs a fraction of the address
// translations. A block's last large page is filled only in part, so
// only blocks of 16 MiB and more, where that costs a few bytes per
// record, are asked for. The advice covers the block's whole mapping,
// which so stays one and keeps growing by remapping.
void ask_for_large_pages(void* block, size_t size)
{
    enum : size_t { LARGE_PAGE = size_t(2) << 20, PAGE = 4096 };
    if (size < 8 * LARGE_PAGE) return;
    uintptr_t start = reinterpret_cast<uintptr_t>(block) & ~uintptr_t(PAGE - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size + PAGE - 1) & ~uintptr_t(PAGE - 1);
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
